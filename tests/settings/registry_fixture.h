#pragma once

#include "settings/memory_registry.h"
#include "support/error_of.h"

#include <functional>

// A registry whose chosen operations fail, as one whose file cannot be read
// or written does, or as a damaged file does.
class FailingRegistry : public MemoryRegistry
{
public:
    enum class Failure { None, Io, Damaged };

    Failure reads = Failure::None;     // value, keyExists
    Failure creates = Failure::None;   // createKey of a key that is missing
    Failure sets = Failure::None;      // setValue

    bool keyExists(RegRoot root, const QString &key) const override
    {
        raise(reads);
        return MemoryRegistry::keyExists(root, key);
    }
    void createKey(RegRoot root, const QString &key) override
    {
        if (!MemoryRegistry::keyExists(root, key))
            raise(creates);
        MemoryRegistry::createKey(root, key);
    }
    std::optional<RegValue> value(RegRoot root, const QString &key,
                                  const QString &name) const override
    {
        raise(reads);
        return MemoryRegistry::value(root, key, name);
    }
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override
    {
        raise(sets);
        MemoryRegistry::setValue(root, key, name, value);
    }

    static inline const QString kDamagedText = QStringLiteral("user.reg, red 7");

private:
    static void raise(Failure failure)
    {
        if (failure == Failure::Io)
            throw ZvError(ErrorKind::Settings, QStringLiteral("disk"));
        if (failure == Failure::Damaged)
            throw RegistryDamaged(ErrorKind::Settings, kDamagedText);
    }
};

