#pragma once

#include "settings/registry.h"

// Every value the system keeps in the registry, with its root, key, kind
// and default. Call sites read and write through these entries, so one
// value always has one name, one place and one default.

// A value under the current user's Software\TRELO Computers\Zelvanor.4500,
// subkey Glavni, which SettingsStore reads and writes.
struct IntSetting
{
    const char *name;
    int fallback;
};

struct TextSetting
{
    const char *name;
    const char *fallback;
};

// A string value elsewhere: the login values, the port devices.
struct RegistryValue
{
    RegRoot root;
    const char *key;
    const char *name;
};

namespace settings {

// Glavni (current user): the collection.
inline constexpr IntSetting comPort{"COMPort", 2};
inline constexpr IntSetting dataBits{"DataBits", 8};
inline constexpr IntSetting stopBits{"StopBits", 1};
inline constexpr IntSetting parity{"Parity", 0};
inline constexpr IntSetting logInterval{"LogInterval", 60000};   // milliseconds
inline constexpr TextSetting databaseName{"database_name", ""};
// Folder of the day files; empty means the working directory.
inline constexpr TextSetting logFolder{"LogFolder", ""};
// The database events that ask for a collection, comma-separated.
inline constexpr TextSetting events{"Events", "ZV_LOG_FETCH"};

// Glavni (current user): the main window's placement. MinMaxPos and NormPos
// are also kept under their name followed by the screen size,
// "NormPos(1280x1024)", which wins over the plain one on that screen.
inline constexpr IntSetting formVersion{"FormVersion", 0};
inline constexpr IntSetting placementFlags{"Flags", 0};
inline constexpr IntSetting showCmd{"ShowCmd", 0};
inline constexpr IntSetting pixelsPerInch{"PixelsPerInch", 0};   // 0: this screen's
inline constexpr TextSetting minMaxPos{"MinMaxPos", ""};
inline constexpr TextSetting normPos{"NormPos", ""};
inline constexpr IntSetting visible{"Visible", 0};

// The login, under Software\TRELO Computers of either root. The server name
// is the machine's; one found only for the current user is copied there.
inline constexpr RegistryValue serverName{RegRoot::LocalMachine, "Software\\TRELO Computers",
                                          "server_name"};
inline constexpr RegistryValue userServerName{RegRoot::CurrentUser, "Software\\TRELO Computers",
                                              "server_name"};
inline constexpr RegistryValue sysFile{RegRoot::CurrentUser, "Software\\TRELO Computers",
                                       "sys_file"};
// The scrambled SYSDBA password, read under this spelling of the key.
inline constexpr RegistryValue sysPass{RegRoot::LocalMachine, "SOFTWARE\\TRELO Computers",
                                       "sys_pass"};
// The scrambled password used while sys_pass is absent or empty.
inline constexpr RegistryValue sysPassDefault{RegRoot::LocalMachine, "SOFTWARE\\TRELO Computers",
                                              "sys_pass_default"};
// ... and while that is absent too: the text the product has always shipped with.
inline constexpr char sysPassShipped[] = "vk{}ozto\x05";

// The device of each serial port, named "COM<n>" (current user); without
// one the port opens the system's own device.
inline constexpr RegistryValue portDevices{RegRoot::CurrentUser,
                                           "Software\\TRELO Computers\\Zelvanor.4500\\Ports", ""};

} // namespace settings
