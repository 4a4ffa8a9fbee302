#pragma once

#include <QString>

class Database;
class Prompts;

// "Greska u otvaranju baze: " and the path and "!".
QString openFailedText(const QString &path);

struct StartUpOpen
{
    bool opened = false;
    QString failure;   // the failure's own text when not opened
};

// Opens the attendance database on `path` as both programs start. A
// failure shows the error box openFailedText(path) and the program goes on
// without the database: runs still download and save their day files, and
// their transfers report the failure.
StartUpOpen openAtStartUp(Database &database, const QString &path, Prompts &prompts);
