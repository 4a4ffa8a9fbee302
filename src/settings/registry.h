#pragma once

#include "core/error.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The two registry roots the system uses.
enum class RegRoot { CurrentUser, LocalMachine };

struct RegValue
{
    enum class Type { String, ExpandString, Dword };

    Type type = Type::String;
    QString text;        // String, ExpandString
    quint32 dword = 0;   // Dword

    static RegValue string(const QString &text) { return {Type::String, text, 0}; }
    static RegValue fromDword(quint32 value) { return {Type::Dword, QString(), value}; }
    bool isString() const { return type == Type::String || type == Type::ExpandString; }
};

// Raised when the registry's own storage cannot be read back as it stands
// (a damaged file). It names the place, so callers let it through unchanged
// rather than replacing it with an error of their own.
class RegistryDamaged : public ZvError
{
public:
    using ZvError::ZvError;
};

// A hierarchical store of keys and typed values. Key paths use backslashes
// and ignore letter case, as on Windows. Failures raise ZvError.
class Registry
{
public:
    virtual ~Registry() = default;

    virtual bool keyExists(RegRoot root, const QString &key) const = 0;
    virtual void createKey(RegRoot root, const QString &key) = 0;
    virtual std::optional<RegValue> value(RegRoot root, const QString &key,
                                          const QString &name) const = 0;
    virtual void setValue(RegRoot root, const QString &key, const QString &name,
                          const RegValue &value) = 0;

    // The value as a reader of its bytes in the machine's ANSI code page
    // sees it: a string has one character per byte, its code the byte. A
    // store that keeps the bytes as they are (the files of other systems)
    // gives value() unchanged.
    virtual std::optional<RegValue> ansiValue(RegRoot root, const QString &key,
                                              const QString &name) const
    {
        return value(root, key, name);
    }

    using Values = QList<std::pair<QString, RegValue>>;
    // Several values of one key; a store that can make them land together
    // does so, so that a failure leaves none of them half written.
    virtual void setValues(RegRoot root, const QString &key, const Values &values)
    {
        for (const auto &[name, value] : values)
            setValue(root, key, name, value);
    }
};

// Keys the system keeps its values under.
inline const QString kCompanyKey = QStringLiteral("Software\\TRELO Computers");
inline const QString kProductKey = QStringLiteral("Software\\TRELO Computers\\Zelvanor.4500");
