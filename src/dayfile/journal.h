#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The lines a collector has taken off the terminal and not yet seen both in
// the day file and committed to the database. The terminal hands each record
// out once, so until then the journal is the only copy that survives a
// crash: every line is on the disk before the next record is asked for.
//
// Each collector (one per port) has a journal of its own beside the day
// files. On start-up recover() gives back what a crashed run left, with the
// lines already in the day file marked, so they are saved there only once.
//
// The file is a list of entries, one per line: "R" and a line received, "S"
// and a line already saved to the day file, "A" with a day file's name and
// the offset at which an append of the received lines began, "D" when that
// append has completed. An entry cut short by a crash is ignored.
class Journal
{
public:
    explicit Journal(const QString &path);

    const QString &path() const { return m_path; }
    const QStringList &lines() const { return m_lines; }
    // The first savedCount() lines are in the day file.
    int savedCount() const { return m_saved; }

    // Reads what the file holds, finds out from the day file how much of an
    // append that a crash cut short had reached it, and rewrites the file in
    // that settled form. Raises ZvError when the file cannot be read or
    // rewritten.
    void recover();
    // Opens the file for the entries to come, creating it when missing.
    // Raises ZvError naming the folder when it cannot be written.
    void open();
    // Writes the line and waits until it is on the disk. Raises ZvError.
    void add(const QString &line);
    // Writes the line without waiting for the disk, for a caller that has
    // other work to overlap with that wait: sync() must follow before the
    // line may count as kept. Raises ZvError.
    void receive(const QString &line);
    // Waits until everything written is on the disk. Raises ZvError.
    void sync();
    // Takes lines that are in the day file already but not in the database
    // yet, kept elsewhere until now. Raises ZvError.
    void addSaved(const QStringList &lines);
    // An append of the unsaved lines to `dayFile` (a path beside the
    // journal) is about to write them from `offset` on. Raises ZvError.
    void appending(const QString &dayFile, qint64 offset);
    // That append is on the disk: every line is saved.
    void appended();
    // The lines have reached the database, or the operator dropped them.
    void clear();

private:
    enum class Durability { Now, Later };
    void write(const QByteArray &entry, Durability durability = Durability::Now);

    QString m_path;
    QFile m_file;
    QStringList m_lines;
    int m_saved = 0;
    bool m_unsynced = false;
};

// The journal of the collector on `port` (for example COM2) in `folder`.
QString journalPath(const QString &folder, const QString &port);
