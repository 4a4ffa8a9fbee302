#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Splits the bytes of a day file into lines as they come, a piece at a
// time: CR, LF and CRLF each end a line (also across two pieces), a break
// at the very end adds no line, and a NUL ends the text, every byte from it
// on counted as ignored.
class DayLineSplitter
{
public:
    // Appends the lines that `bytes` completes to `lines`.
    void feed(const char *bytes, qsizetype size, QStringList &lines);
    // The end of the bytes: a last line without its break.
    void finish(QStringList &lines);
    qsizetype ignoredBytes() const { return m_ignored; }

private:
    QByteArray m_partial;
    bool m_afterCr = false;
    bool m_stopped = false;
    qsizetype m_ignored = 0;
};

// A day file read a number of lines at a time, so that a file of any size
// takes the memory of those lines only.
class DayFileReader
{
public:
    // Raises ZvError "Cannot open file \"<full path>\". <reason>" for a file
    // that is missing or cannot be read, as readDayText does.
    explicit DayFileReader(const QString &path);

    // The next `count` lines at most; fewer only at the end of the text.
    // Raises ZvError as the constructor for a read that fails.
    QStringList next(qsizetype count);
    bool atEnd() const { return m_ended && m_lines.isEmpty(); }
    // Bytes from a NUL on, which end the text; final once atEnd().
    qsizetype ignoredBytes() const { return m_splitter.ignoredBytes(); }

private:
    QFile m_file;
    DayLineSplitter m_splitter;
    QStringList m_lines;
    bool m_ended = false;
};
