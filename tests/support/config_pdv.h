#pragma once

#include <QString>

class Prompts;
class Registry;

// "localhost:ConfigPDV" for the server "local" in any letter case,
// otherwise name + ":ConfigPDV"; an empty name means the stored one
// (GetServerName). No program connects to that database.
QString GetConfigPDV(Registry &registry, Prompts &prompts, const QString &name);
