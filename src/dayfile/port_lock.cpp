#include "dayfile/port_lock.h"

#include "core/durable.h"

#include <QCoreApplication>

QString portLockPath(const QString &journalPath)
{
    return journalPath + QStringLiteral(".lock");
}

PortLock::PortLock(const QString &journalPath)
    : m_file(portLockPath(journalPath))
{
}

bool PortLock::take(std::chrono::milliseconds bound)
{
    if (m_held)
        return true;
    if (!m_file.isOpen() && !openPrivate(m_file, QIODevice::ReadWrite))
        return false;
    if (!lockExclusively(m_file, bound))
        return false;
    m_held = true;
    // Only for the message of the next one: a pid that did not get written
    // costs nothing but its mention.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    m_file.resize(0);
    m_file.seek(0);
    m_file.write(pid);
    m_file.flush();
    return true;
}

void PortLock::release()
{
    m_file.close();
    m_held = false;
}

QString PortLock::holder() const
{
    QFile file(m_file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(32)).trimmed();
}
