#pragma once

#include "settings/registry.h"

#include <memory>

// The registry of this machine: the Windows registry on Windows, elsewhere a
// FileRegistry on the files below.
std::unique_ptr<Registry> openSystemRegistry();

// $ZELVANOR_USER_REGISTRY, else $XDG_CONFIG_HOME/zelvanor/user.reg
// (~/.config when XDG_CONFIG_HOME is unset).
QString userRegistryFile();
// $ZELVANOR_MACHINE_REGISTRY, else /etc/zelvanor/machine.reg.
QString machineRegistryFile();
