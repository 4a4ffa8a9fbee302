#pragma once

#include "settings/registry.h"

#include <memory>

// The settings as a process sees them when its command line names the
// terminal's port (zelvanor-collect --port 3): COMPort reads as that
// number, so the port's device, journal and lock follow it; every other
// value, and every write, is the underlying registry's. Several collectors
// on one host share one settings file this way, one port each.
class PortOverride final : public Registry
{
public:
    PortOverride(std::unique_ptr<Registry> base, int comPort);

    bool keyExists(RegRoot root, const QString &key) const override;
    void createKey(RegRoot root, const QString &key) override;
    std::optional<RegValue> value(RegRoot root, const QString &key,
                                  const QString &name) const override;
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override;
    std::optional<RegValue> ansiValue(RegRoot root, const QString &key,
                                      const QString &name) const override;
    void setValues(RegRoot root, const QString &key, const Values &values) override;

private:
    bool isComPort(RegRoot root, const QString &key, const QString &name) const;

    std::unique_ptr<Registry> m_base;
    const int m_comPort;
};
