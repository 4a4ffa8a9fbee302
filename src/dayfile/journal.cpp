#include "dayfile/journal.h"

#include "core/durable.h"
#include "core/error.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kReceived = 'R';
constexpr char kSaved = 'S';
constexpr char kAppending = 'A';
constexpr char kAppended = 'D';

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

} // namespace

QString journalPath(const QString &folder, const QString &port)
{
    return QDir(folder).filePath(QStringLiteral("zelvanor-%1.journal").arg(port));
}

Journal::Journal(const QString &path)
    : m_path(path)
    , m_file(path)
{
}

void Journal::recover()
{
    m_file.close();
    m_lines.clear();
    m_saved = 0;
    if (!QFileInfo::exists(m_path))
        return;

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZvError(Text::CannotOpenFile, {m_path, file.errorString()});
    const QByteArray bytes = file.readAll();
    file.close();

    QString appendTo;
    qint64 appendAt = 0;
    const auto settle = [&] {
        if (appendTo.isEmpty())
            return;
        const QString dayFile = QFileInfo(m_path).dir().filePath(appendTo);
        m_saved += linesFoundAt(dayFile, appendAt, m_lines.mid(m_saved));
        appendTo.clear();
    };
    // Only entries ended by their line feed count: a crash may cut the last.
    for (QByteArray raw : bytes.left(bytes.lastIndexOf('\n') + 1).split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromLatin1(raw.mid(1));
        switch (raw.front()) {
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
            break;
        }
    }
    settle();

    QStringList settled;
    for (int i = 0; i < m_lines.size(); ++i)
        settled << QChar(i < m_saved ? kSaved : kReceived) + m_lines[i];
    // Written whole or not at all, since it replaces what was there.
    try {
        writeDayLines(m_path, settled);
    } catch (const ZvError &e) {
        throw cannotWrite(m_path, e.text());
    }
}

void Journal::open()
{
    if (m_file.isOpen())
        return;
    if (!openPrivate(m_file, QIODevice::WriteOnly | QIODevice::Append))
        throw cannotWrite(m_path, m_file.errorString());
}

void Journal::add(const QString &line)
{
    write(entry(kReceived, line));
    m_lines.append(line);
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
    open();
    if (!truncateDurably(m_file, 0))
        throw cannotWrite(m_path, m_file.errorString());
}

void Journal::write(const QByteArray &entry)
{
    open();
    const qint64 size = m_file.size();
    if (m_file.write(entry) != entry.size() || !syncToDisk(m_file)) {
        const QString reason = m_file.errorString();
        // Half an entry would spoil the one written after it.
        truncateDurably(m_file, size);
        throw cannotWrite(m_path, reason);
    }
}
