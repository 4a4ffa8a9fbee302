#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QSqlDatabase;

// Status texts of the log transfer.
inline const QString noDatabaseText = QStringLiteral("Baza podataka za logovanje nije odredjena!");
inline const QString transferredText = QStringLiteral(" podataka prebaceno u bazu!");
inline const QString transferFailedText =
    QStringLiteral("Greska prilikom prebacivanja podataka u bazu! ");

using StatusLog = std::function<void(const QString &)>;

// The text with every carriage-return line-feed pair replaced by one blank,
// so that a database error fits one status line.
QString OneLine(const QString &text);
