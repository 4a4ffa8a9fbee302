#pragma once

#include <QString>
#include <optional>

class Database;
class Prompts;

// "Greska u otvaranju baze: " and the path and "!".
QString openFailedText(const QString &path);

// Opens the attendance database on `path` as both programs start. A
// failure shows the error box openFailedText(path) and the program goes on
// without the database: runs still download and save their day files, and
// their transfers report the failure. Returns the failure's own text then.
std::optional<QString> openAtStartUp(Database &database, const QString &path, Prompts &prompts);
