#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "settings/registry.h"

// The Windows registry itself, through the wide-character calls.
class WindowsRegistry : public Registry
{
public:
    bool keyExists(RegRoot root, const QString &key) const override;
    void createKey(RegRoot root, const QString &key) override;
    std::optional<RegValue> value(RegRoot root, const QString &key,
                                  const QString &name) const override;
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override;
    // The wide text turned back into the bytes of the ANSI code page.
    std::optional<RegValue> ansiValue(RegRoot root, const QString &key,
                                      const QString &name) const override;
};

#endif
