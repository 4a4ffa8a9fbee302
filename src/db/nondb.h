#pragma once

#include <QString>

class Registry;
class Prompts;

// Login helpers: the database server's name, the location of sys.sys and
// the scrambled SYSDBA password, all kept in the registry under
// "Software\TRELO Computers". Nothing is cached; every call reads anew.

// The stored server name (HKEY_LOCAL_MACHINE first); a name found only for
// the current user is copied to the machine.
QString GetServerName(Registry &registry, Prompts &prompts);
// Stores the name and the sys.sys location that goes with it, and says so.
void SetServerName(Registry &registry, Prompts &prompts, const QString &name);
void SetSysFile(Registry &registry, Prompts &prompts, const QString &path);
// The plain SYSDBA password; asks for the server name while none is stored.
// A password that cannot be read or decoded is empty; only a prompt that
// cannot be answered (the headless collector's) raises.
QString GetSysPass(Registry &registry, Prompts &prompts);
// Throws ZvError when the text is shorter than 9 characters or its 9th
// character does not encode a length.
QString DecodeSysPass(const QString &scrambled);
