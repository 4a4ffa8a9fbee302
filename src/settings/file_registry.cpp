#include "settings/file_registry.h"

#include "core/durable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace {

const QByteArray kHeader = "REGEDIT4";
const QString kDwordPrefix = QStringLiteral("dword:");

QString rootName(RegRoot root)
{
    return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                        : QStringLiteral("HKEY_LOCAL_MACHINE");
}

[[noreturn]] void damaged(const QString &fileName, int line, const QString &why)
{
    throw RegistryDamaged(Text::RegistryFileDamaged, {fileName, QString::number(line), why});
}

// Reads a quoted text starting at `pos` (on the opening quote); leaves `pos`
// after the closing quote. Only \\ and \" are escapes, as in an export.
std::optional<QString> readQuoted(const QString &line, qsizetype &pos)
{
    QString text;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return text;
        }
        if (c == QLatin1Char('\\')) {
            if (++pos == line.size())
                return std::nullopt;
            const QChar escaped = line.at(pos);
            if (escaped != QLatin1Char('\\') && escaped != QLatin1Char('"'))
                return std::nullopt;
            text += escaped;
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

void skipBlanks(const QString &line, qsizetype &pos)
{
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
}

std::optional<RegValue> readValue(const QString &line, qsizetype &pos)
{
    if (pos < line.size() && line.at(pos) == QLatin1Char('"')) {
        const auto text = readQuoted(line, pos);
        if (!text)
            return std::nullopt;
        return RegValue::string(*text);
    }
    if (line.mid(pos, kDwordPrefix.size()).compare(kDwordPrefix, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    pos += kDwordPrefix.size();
    const qsizetype start = pos;
    while (pos < line.size() && pos - start < 9 && QStringLiteral("0123456789abcdefABCDEF").contains(line.at(pos)))
        ++pos;
    const QString digits = line.mid(start, pos - start);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    return RegValue::fromDword(digits.toUInt(nullptr, 16));
}

QString escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

MemoryRegistry parseRegistryFile(const QByteArray &bytes, RegRoot root, const QString &fileName)
{
    MemoryRegistry registry;
    const QString prefix = rootName(root) + QLatin1Char('\\');
    QString key;   // the section the values belong to; empty before the first
    int number = 0;
    for (QByteArray raw : bytes.split('\n')) {
        ++number;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (number == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString line = utf8.decode(raw);
        if (utf8.hasError())
            damaged(fileName, number, QStringLiteral("tekst nije UTF-8"));
        if (number == 1) {
            if (raw != kHeader)
                damaged(fileName, number, QStringLiteral("prvi red mora biti REGEDIT4"));
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            if (!path.startsWith(prefix, Qt::CaseInsensitive))
                damaged(fileName, number, QStringLiteral("kljuc nije pod %1").arg(rootName(root)));
            key = path.mid(prefix.size());
            if (key.split(QLatin1Char('\\')).contains(QString()))
                damaged(fileName, number, QStringLiteral("neispravan kljuc"));
            registry.createKey(root, key);
            continue;
        }
        if (key.isEmpty())
            damaged(fileName, number, QStringLiteral("vrednost pre prvog kljuca"));
        qsizetype pos = 0;
        skipBlanks(line, pos);
        std::optional<QString> name;
        if (pos < line.size() && line.at(pos) == QLatin1Char('"'))
            name = readQuoted(line, pos);
        skipBlanks(line, pos);
        if (!name || pos == line.size() || line.at(pos) != QLatin1Char('='))
            damaged(fileName, number, QStringLiteral("neispravan red"));
        ++pos;
        skipBlanks(line, pos);
        const auto value = readValue(line, pos);
        skipBlanks(line, pos);
        if (!value || pos != line.size())
            damaged(fileName, number, QStringLiteral("neispravna vrednost"));
        registry.setValue(root, key, *name, *value);
    }
    return registry;
}

QByteArray registryFileText(const MemoryRegistry &registry, RegRoot root)
{
    const auto &keys = registry.keys(root);
    // A key with subkeys comes back from its subkeys' sections, so only
    // keys with values or without subkeys need a section of their own.
    QSet<QString> parents;
    for (auto k = keys.cbegin(); k != keys.cend(); ++k) {
        QString path = k.key();
        for (qsizetype cut = path.lastIndexOf(QLatin1Char('\\')); cut > 0;
             cut = path.lastIndexOf(QLatin1Char('\\'))) {
            path.truncate(cut);
            parents.insert(path);
        }
    }
    QString text = QString::fromLatin1(kHeader) + QLatin1Char('\n');
    for (auto k = keys.cbegin(); k != keys.cend(); ++k) {
        if (k->values.isEmpty() && parents.contains(k.key()))
            continue;
        text += QStringLiteral("\n[%1\\%2]\n").arg(rootName(root), k->path);
        for (auto v = k->values.cbegin(); v != k->values.cend(); ++v) {
            text += escaped(k->names.value(v.key())) + QLatin1Char('=');
            if (v->type == RegValue::Type::Dword)
                text += kDwordPrefix + QStringLiteral("%1").arg(v->dword, 8, 16, QLatin1Char('0'));
            else
                text += escaped(v->text);
            text += QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

FileRegistry::FileRegistry(const QString &userFile, const QString &machineFile)
    : m_userFile(userFile), m_machineFile(machineFile)
{
}

QString FileRegistry::file(RegRoot root) const
{
    return root == RegRoot::CurrentUser ? m_userFile : m_machineFile;
}

MemoryRegistry FileRegistry::load(RegRoot root) const
{
    QFile in(file(root));
    if (!in.exists())
        return {};
    if (!in.open(QIODevice::ReadOnly))
        throw ZvError(Text::RegistryFileNotRead, {in.fileName(), in.errorString()});
    return parseRegistryFile(in.readAll(), root, in.fileName());
}

template <typename Change>
void FileRegistry::modify(RegRoot root, Change change)
{
    const QString path = file(root);
    const auto failed = [&path](const QString &why) {
        return ZvError(Text::RegistryFileNotWritten, {path, why});
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw failed(QStringLiteral("nema foldera %1").arg(folder));
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWait)) {
        // Only a lock held by another writer means busy; otherwise the
        // folder refused the lock file, which is worth saying as it is.
        throw failed(lock.error() == QLockFile::LockFailedError
                         ? QStringLiteral("fajl je zakljucan")
                         : QStringLiteral("zakljucavanje nije uspelo u folderu %1").arg(folder));
    }
    MemoryRegistry registry = load(root);
    const QByteArray before = registryFileText(registry, root);
    change(registry);
    const QByteArray after = registryFileText(registry, root);
    if (after == before && QFile::exists(path))
        return;   // keep the administrator's layout when nothing changed
    QSaveFile out(path);
    if (!openPrivate(out) || out.write(after) != after.size() || !out.commit())
        throw failed(out.errorString());
}

bool FileRegistry::keyExists(RegRoot root, const QString &key) const
{
    return load(root).keyExists(root, key);
}

void FileRegistry::createKey(RegRoot root, const QString &key)
{
    if (keyExists(root, key))
        return;
    if (holdsLineBreak(key))
        throw ZvError(Text::RegistryKeyNotWritten, {key});
    modify(root, [&](MemoryRegistry &registry) { registry.createKey(root, key); });
}

std::optional<RegValue> FileRegistry::value(RegRoot root, const QString &key,
                                            const QString &name) const
{
    return load(root).value(root, key, name);
}

void FileRegistry::setValue(RegRoot root, const QString &key, const QString &name,
                            const RegValue &value)
{
    setValues(root, key, {{name, value}});
}

void FileRegistry::setValues(RegRoot root, const QString &key, const Values &values)
{
    // An export line cannot carry a line break, and has no plain form for
    // expandable strings; refusing keeps the file readable.
    for (const auto &[name, value] : values) {
        if (holdsLineBreak(key) || holdsLineBreak(name) || holdsLineBreak(value.text)
            || value.type == RegValue::Type::ExpandString)
            throw ZvError(Text::RegistryValueNotWritten, {name});
    }
    modify(root, [&](MemoryRegistry &registry) {
        for (const auto &[name, value] : values)
            registry.setValue(root, key, name, value);
    });
}
