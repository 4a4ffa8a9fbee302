#include "dayfile/journal.h"

#include "core/durable.h"
#include "core/error.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "core/intake_line.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr char kReceived = 'R';
constexpr char kSaved = 'S';
constexpr char kAppending = 'A';
constexpr char kAppended = 'D';

const QString kPrefix = QStringLiteral("zelvanor-");
const QString kSuffix = QStringLiteral(".journal");

QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

ZvError cannotWrite(const QString &path, const QString &reason)
{
    return ZvError(ErrorKind::File, operatorText(Text::FolderNotWritable) + folderOf(path)
                                        + QStringLiteral(" (") + reason + u')');
}

QByteArray entry(char kind, const QString &text = {})
{
    return kind + text.toLatin1() + '\n';
}

// How many of `lines` stand whole in `dayFile` from `offset` on, each
// followed by CR LF, as an append writes them.
int linesFoundAt(const QString &dayFile, qint64 offset, const QStringList &lines)
{
    QFile file(dayFile);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return 0;
    int found = 0;
    for (const QString &line : lines) {
        const QByteArray expected = line.toLatin1() + "\r\n";
        if (file.read(expected.size()) != expected)
            break;
        ++found;
    }
    return found;
}

// Whether `block` stands in `lines` as it is, in one piece.
bool holdsBlock(const QStringList &lines, const QStringList &block)
{
    return block.isEmpty()
           || std::search(lines.cbegin(), lines.cend(), block.cbegin(), block.cend()) != lines.cend();
}

} // namespace

QString journalPath(const QString &folder, const QString &port)
{
    return QDir(folder).filePath(kPrefix + port + kSuffix);
}

Journal::Journal(const QString &path)
    : m_path(path)
    , m_file(path)
    , m_lock(path)
{
}

QString Journal::port() const
{
    QString name = QFileInfo(m_path).fileName();
    if (name.startsWith(kPrefix) && name.endsWith(kSuffix))
        name = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return name;
}

void Journal::hold()
{
    if (m_lock.held())
        return;
    if (!QFileInfo(folderOf(m_path)).isDir())
        throw cannotWrite(m_path, QStringLiteral("No such file or directory"));
    if (!m_lock.take(kJournalHoldBound)) {
        const QString holder = m_lock.holder();
        throw ZvError(Text::PortInUse, {port(), holder.isEmpty() ? QStringLiteral("?") : holder});
    }
}

bool Journal::tryHold()
{
    return m_lock.take(std::chrono::milliseconds(0));
}

void Journal::recover(const SetAside &setAside)
{
    hold();
    m_file.close();
    m_lines.clear();
    m_saved = 0;
    m_end = m_reserved = 0;
    if (!QFileInfo::exists(m_path))
        return;

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZvError(Text::CannotOpenFile, {m_path, file.errorString()});
    const QByteArray bytes = file.readAll();
    file.close();

    QString appendTo;
    qint64 appendAt = 0;
    QList<QByteArray> strays;
    const auto settle = [&] {
        if (appendTo.isEmpty())
            return;
        const QString dayFile = QFileInfo(m_path).dir().filePath(appendTo);
        m_saved += linesFoundAt(dayFile, appendAt, m_lines.mid(m_saved));
        appendTo.clear();
    };
    // Only entries ended by their line feed count: a crash may cut the last,
    // and the room kept behind the entries holds no line feed.
    for (QByteArray raw : bytes.left(bytes.lastIndexOf('\n') + 1).split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Zeros in front are room kept ahead, or the part of an entry that a
        // crash kept from the disk.
        qsizetype zeros = 0;
        while (zeros < raw.size() && raw[zeros] == '\0')
            ++zeros;
        raw.remove(0, zeros);
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromLatin1(raw.mid(1));
        const char kind = raw.front();
        if ((kind == kSaved || kind == kReceived) && !isIntakeLine(text)) {
            strays << raw;
            continue;
        }
        switch (kind) {
        case kSaved:
            m_lines.insert(m_saved++, text);
            break;
        case kReceived:
            // An append that never completed covers only the lines before it.
            settle();
            m_lines.append(text);
            break;
        case kAppending: {
            settle();
            const qsizetype tab = text.lastIndexOf(u'\t');
            appendTo = text.left(tab);
            appendAt = text.mid(tab + 1).toLongLong();
            break;
        }
        case kAppended:
            appendTo.clear();
            m_saved = int(m_lines.size());
            break;
        default:
            strays << raw;
            break;
        }
    }
    settle();

    QStringList settled;
    for (int i = 0; i < m_lines.size(); ++i)
        settled << QChar(i < m_saved ? kSaved : kReceived) + m_lines[i];
    if (!strays.isEmpty()) {
        if (setAside) {
            QStringList shown;
            for (const QByteArray &raw : strays)
                shown << visibleBytes(raw);
            setAside(QFileInfo(m_path).fileName(), shown);
        } else {
            for (const QByteArray &raw : strays)
                settled << QString::fromLatin1(raw);
        }
    }
    // Written whole or not at all, since it replaces what was there.
    try {
        writeDayLines(m_path, settled);
    } catch (const ZvError &e) {
        throw cannotWrite(m_path, e.text());
    }
}

void Journal::open()
{
    openFile();
    reserve();
}

void Journal::openFile()
{
    hold();
    if (!m_file.isOpen()) {
        if (!openPrivate(m_file, QIODevice::ReadWrite))
            throw cannotWrite(m_path, m_file.errorString());
        // The entries end at the last line feed; what follows is room kept
        // ahead, or an entry a crash cut short, which the next one covers.
        const QByteArray bytes = m_file.readAll();
        m_end = bytes.lastIndexOf('\n') + 1;
        m_reserved = bytes.size();
    }
}

void Journal::reserve()
{
    if (m_reserved - m_end >= kJournalReserve / 2)
        return;
    const qint64 from = std::max(m_reserved, m_end);
    const qint64 to = m_end + kJournalReserve;
    QString reason;
    if (!writeDurablyAt(m_file, from, QByteArray(to - from, '\0'), reason))
        throw cannotWrite(m_path, reason);
    m_reserved = to;
}

void Journal::add(const QString &line)
{
    write(entry(kReceived, line));
    m_lines.append(line);
    reserve();
}

void Journal::addSaved(const QStringList &lines)
{
    QByteArray entries;
    for (const QString &line : lines)
        entries += entry(kSaved, line);
    write(entries);
    for (const QString &line : lines)
        m_lines.insert(m_saved++, line);
}

void Journal::adopt(const QStringList &saved, const QStringList &unsaved)
{
    if (holdsBlock(m_lines.mid(0, m_saved), saved) && holdsBlock(m_lines.mid(m_saved), unsaved))
        return;
    QByteArray entries;
    for (const QString &line : saved)
        entries += entry(kSaved, line);
    for (const QString &line : unsaved)
        entries += entry(kReceived, line);
    write(entries);
    for (const QString &line : saved)
        m_lines.insert(m_saved++, line);
    m_lines += unsaved;
}

void Journal::appending(const QString &dayFile, qint64 offset)
{
    write(entry(kAppending, QFileInfo(dayFile).fileName() + u'\t' + QString::number(offset)));
}

void Journal::appended()
{
    m_saved = int(m_lines.size());
    write(entry(kAppended));
}

void Journal::clear()
{
    m_lines.clear();
    m_saved = 0;
    openFile();
    if (!truncateDurably(m_file, 0))
        throw cannotWrite(m_path, m_file.errorString());
    m_end = m_reserved = 0;
    // The room comes back before the next request; a disk that has none
    // just now fails that request instead of the clearing.
    try {
        reserve();
    } catch (const ZvError &) {
    }
}

void Journal::remove()
{
    hold();
    m_file.close();
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path))
        throw ZvError(Text::CannotRemoveFile, {m_path});
    m_lines.clear();
    m_saved = 0;
}

void Journal::write(const QByteArray &entry)
{
    // The room was made before the record was asked for; an entry that
    // outgrows it (a save's marks, lines taken over) takes its chance.
    openFile();
    QString reason;
    if (!writeDurablyAt(m_file, m_end, entry, reason)) {
        // Whole entries of a write that failed half-way would come back;
        // zeros in their place read as room.
        QString ignored;
        writeDurablyAt(m_file, m_end, QByteArray(entry.size(), '\0'), ignored);
        throw cannotWrite(m_path, reason);
    }
    m_end += entry.size();
    m_reserved = std::max(m_reserved, m_end);
}
