/*
 * Turns a day file's bytes into text lines. DayFileReader reads the file in 256 KiB pieces and
 * feeds each to its DayLineSplitter, which carries a half line and a pending CR from one piece to
 * the next. The reader keeps lines beyond the count asked for until the next call.
 */
#include "dayfile/day_reader.h"

#include "core/error.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

// Bytes read from the disk at a time.
constexpr qint64 kReadSize = 256 * 1024;

ZvError cannotOpen(const QFile &file)
{
    return ZvError(Text::CannotOpenFile,
                   {QDir::toNativeSeparators(QFileInfo(file.fileName()).absoluteFilePath()),
                    file.errorString()});
}

} // namespace

void DayLineSplitter::feed(const char *bytes, qsizetype size, QStringList &lines)
{
    // After a NUL, every later byte only adds to the ignored count.
    if (m_stopped) {
        m_ignored += size;
        return;
    }
    const char *const end = bytes + size;
    const char *at = bytes;
    // A CR ended the previous piece, so an LF here completes that CRLF rather than ending an empty
    // line.
    if (m_afterCr && at < end) {
        m_afterCr = false;
        if (*at == '\n')
            ++at;
    }
    while (at < end) {
        const char *stop = at;
        while (stop < end && *stop != '\r' && *stop != '\n' && *stop != '\0')
            ++stop;
        m_partial.append(at, stop - at);
        if (stop == end)
            return;
        // For "ab\0cd", the line "ab" is kept and 3 bytes are ignored: the NUL and everything
        // after it.
        if (*stop == '\0') {
            if (!m_partial.isEmpty())
                lines += QString::fromLatin1(m_partial);
            m_partial.clear();
            m_stopped = true;
            m_ignored += end - stop;
            return;
        }
        lines += QString::fromLatin1(m_partial);
        m_partial.clear();
        if (*stop == '\r') {
            // A CR at the end of a piece cannot tell yet whether an LF follows.
            if (stop + 1 == end) {
                m_afterCr = true;
                return;
            }
            if (stop[1] == '\n')
                ++stop;
        }
        at = stop + 1;
    }
}

void DayLineSplitter::finish(QStringList &lines)
{
    // After a final line break the half line is empty, so no line is added.
    if (!m_stopped && !m_partial.isEmpty())
        lines += QString::fromLatin1(m_partial);
    m_partial.clear();
}

DayFileReader::DayFileReader(const QString &path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw cannotOpen(m_file);
}

QStringList DayFileReader::next(qsizetype count)
{
    QByteArray buffer;
    while (!m_ended && m_lines.size() < count) {
        buffer.resize(kReadSize);
        const qint64 got = m_file.read(buffer.data(), kReadSize);
        if (got < 0)
            throw cannotOpen(m_file);
        // A read of 0 bytes is the end of the file; the last unbroken line is flushed.
        if (got == 0) {
            m_splitter.finish(m_lines);
            m_ended = true;
            break;
        }
        m_splitter.feed(buffer.constData(), got, m_lines);
    }
    // Lines beyond `count` stay buffered for the next call.
    if (m_lines.size() <= count)
        return std::exchange(m_lines, {});
    QStringList taken = m_lines.mid(0, count);
    m_lines.remove(0, count);
    return taken;
}
