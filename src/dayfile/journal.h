#pragma once

#include "dayfile/port_lock.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// The lines a collector has taken off the terminal and not yet seen both in
// the day file and committed to the database. The terminal hands each record
// out once, so until then the journal is the only copy that survives a
// crash: every line is on the disk before the next record is asked for.
//
// Each collector (one per port) has a journal of its own beside the day
// files, and holds it (PortLock) from its first use until it ends: a second
// collector on the same port touches nothing and fails. On start-up
// recover() gives back what a crashed run left, with the lines already in
// the day file marked, so they are saved there only once.
//
// The file is a list of entries, one per line: "R" and a line received, "S"
// and a line already saved to the day file, "A" with a day file's name and
// the offset at which an append of the received lines began, "D" when that
// append has completed. An entry cut short by a crash is ignored. Behind
// the last entry the file keeps zeros, written ahead of time: the next
// record's entry always has its place on the disk before the record is
// asked for, and its sync has no size to change.
class Journal
{
public:
    // Takes the entries that are neither record lines nor end markers, in
    // a visible form, before recover() drops them from the journal. It
    // raises when it could not keep them; they then stay where they are.
    using SetAside = std::function<void(const QString &journalName, const QStringList &entries)>;

    explicit Journal(const QString &path);

    const QString &path() const { return m_path; }
    // The port whose journal this is: COM2 for zelvanor-COM2.journal.
    QString port() const;
    const QStringList &lines() const { return m_lines; }
    // The first savedCount() lines are in the day file.
    int savedCount() const { return m_saved; }

    // Claims the journal for this process, waiting a moment for a collector
    // that is taking it over (recoverJournals); raises ZvError naming the
    // port and the process that holds it. Every call below claims it first.
    void hold();
    // Claims the journal only when no process holds it; false otherwise.
    bool tryHold();

    // Reads what the file holds, finds out from the day file how much of an
    // append that a crash cut short had reached it, and rewrites the file in
    // that settled form. An entry that is not a record line or an end
    // marker goes to `setAside` and leaves the journal; without one it stays
    // in the file and out of lines(). Raises ZvError when the file cannot be
    // read or rewritten.
    void recover(const SetAside &setAside = {});
    // Opens the file for the entries to come, creating it when missing, and
    // makes room for the next ones. Raises ZvError naming the folder and the
    // file system's reason when it cannot be written or the room cannot be
    // made.
    void open();
    // Writes the line and waits until it is on the disk, then makes room
    // for the next one. Raises ZvError; when only the room failed, the line
    // is kept all the same.
    void add(const QString &line);
    // Takes lines that are in the day file already but not in the database
    // yet, kept elsewhere until now. Raises ZvError.
    void addSaved(const QStringList &lines);
    // Takes the lines of another journal: `saved` are in the day file
    // already, `unsaved` not. Lines it holds already in the same order, as
    // after a crash between taking them and removing the other journal, are
    // not taken twice. Raises ZvError.
    void adopt(const QStringList &saved, const QStringList &unsaved);
    // An append of the unsaved lines to `dayFile` (a path beside the
    // journal) is about to write them from `offset` on. Raises ZvError.
    void appending(const QString &dayFile, qint64 offset);
    // That append is on the disk: every line is saved.
    void appended();
    // The lines have reached the database, or the operator dropped them.
    void clear();
    // Deletes the file, whose lines another journal has taken. The claim
    // stays until the object goes. Raises ZvError.
    void remove();

private:
    void openFile();
    void write(const QByteArray &entry);
    void reserve();

    QString m_path;
    QFile m_file;
    PortLock m_lock;
    QStringList m_lines;
    int m_saved = 0;
    // Where the next entry goes, and how far the file reaches.
    qint64 m_end = 0;
    qint64 m_reserved = 0;
};

// Room kept in a journal ahead of its next entry: a few hundred record
// lines, renewed when half of it is taken.
inline constexpr qint64 kJournalReserve = 64 * 1024;

// A collector that takes over a journal left behind holds it for a moment;
// its own collector waits that long before it reports the port as taken.
inline constexpr std::chrono::milliseconds kJournalHoldBound{500};

// The journal of the collector on `port` (for example COM2) in `folder`.
QString journalPath(const QString &folder, const QString &port);
