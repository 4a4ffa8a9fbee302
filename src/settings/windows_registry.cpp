/*
 * Implements the registry interface over the Win32 wide-character registry calls, and is compiled
 * only on Windows. Each call opens its own key handle through the OpenKey guard, so no handle
 * stays open between calls. Every unexpected status becomes a ZvError carrying the key or value
 * name and the code. Reads accept only DWORD, string and expandable-string values. The ANSI read
 * maps the wide text back through a table of the machine's code page, built once on first use.
 */
#include "settings/windows_registry.h"

#ifdef Q_OS_WIN

#include "settings/ansi_text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

HKEY rootKey(RegRoot root)
{
    // Any root other than CurrentUser maps to HKEY_LOCAL_MACHINE.
    return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

[[noreturn]] void fail(const QString &what, LONG code)
{
    throw ZvError(Text::SystemRegistryFailed, {what, QString::number(code)});
}

// Closes the key on every path.
struct OpenKey
{
    HKEY handle = nullptr;
    ~OpenKey()
    {
        if (handle)
            RegCloseKey(handle);
    }
};

// What the machine's ANSI code page makes of bytes 0x80 to 0xFF.
CodePageUpperHalf machineCodePage()
{
    CodePageUpperHalf page{};
    for (int i = 0; i < 128; ++i) {
        // Each byte 0x80+i is converted on its own; a byte the conversion does not turn into
        // exactly one character is recorded as '?'.
        const char byte = char(0x80 + i);
        wchar_t wide = L'?';
        if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1) != 1)
            wide = L'?';
        page[i] = char16_t(wide);
    }
    return page;
}

} // namespace

bool WindowsRegistry::keyExists(RegRoot root, const QString &key) const
{
    OpenKey open;
    const LONG rc = RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_READ, &open.handle);
    // A missing key is an answer, not a failure; any other status, such as access denied, raises.
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        fail(key, rc);
    return true;
}

void WindowsRegistry::createKey(RegRoot root, const QString &key)
{
    OpenKey open;
    const LONG rc = RegCreateKeyExW(rootKey(root), wide(key).c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &open.handle, nullptr);
    if (rc != ERROR_SUCCESS)
        fail(key, rc);
}

std::optional<RegValue> WindowsRegistry::value(RegRoot root, const QString &key,
                                               const QString &name) const
{
    OpenKey open;
    LONG rc = RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_READ, &open.handle);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        fail(key, rc);
    const std::wstring valueName = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // This first query passes no buffer and only learns the size in bytes.
    rc = RegQueryValueExW(open.handle, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        fail(name, rc);
    std::vector<BYTE> data(size);
    // size is passed again and updated to the bytes actually returned, which the conversion below
    // uses.
    rc = RegQueryValueExW(open.handle, valueName.c_str(), nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS)
        fail(name, rc);
    // The size check keeps a short DWORD value from being read past its data; such a value falls
    // through to the type check and raises.
    if (type == REG_DWORD && size >= sizeof(DWORD))
        return RegValue::fromDword(*reinterpret_cast<const DWORD *>(data.data()));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        fail(name, ERROR_INVALID_DATATYPE);
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.data()),
                                           size / sizeof(wchar_t));
    // A stored string normally counts its terminating NUL in size, so one trailing NUL is dropped
    // here.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    RegValue value = RegValue::string(text);
    if (type == REG_EXPAND_SZ)
        value.type = RegValue::Type::ExpandString;
    return value;
}

std::optional<RegValue> WindowsRegistry::ansiValue(RegRoot root, const QString &key,
                                                   const QString &name) const
{
    std::optional<RegValue> read = value(root, key, name);
    if (read && read->isString()) {
        // The table is built on the first ANSI read and kept for the rest of the process.
        static const CodePageUpperHalf page = machineCodePage();
        read->text = ansiCodeUnits(read->text, page);
    }
    return read;
}

void WindowsRegistry::setValue(RegRoot root, const QString &key, const QString &name,
                               const RegValue &value)
{
    OpenKey open;
    LONG rc = RegCreateKeyExW(rootKey(root), wide(key).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &open.handle, nullptr);
    if (rc != ERROR_SUCCESS)
        fail(key, rc);
    const std::wstring valueName = wide(name);
    if (value.type == RegValue::Type::Dword) {
        const DWORD data = value.dword;
        rc = RegSetValueExW(open.handle, valueName.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE *>(&data), sizeof data);
    } else {
        const std::wstring text = wide(value.text);
        // The byte length counts the terminating NUL, so "abc" writes (3 + 1) * 2 = 8 bytes.
        rc = RegSetValueExW(open.handle, valueName.c_str(), 0,
                            value.type == RegValue::Type::ExpandString ? REG_EXPAND_SZ : REG_SZ,
                            reinterpret_cast<const BYTE *>(text.c_str()),
                            DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    if (rc != ERROR_SUCCESS)
        fail(name, rc);
}

#endif
