#pragma once

// Every setting of the collector with its kind and default. Call sites read
// and write through these, so one setting always has one default.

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

namespace settings {

// Under HKEY_CURRENT_USER\Software\TRELO Computers\Zelvanor.4500\Glavni.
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

// Under HKEY_LOCAL_MACHINE\SOFTWARE\TRELO Computers: the scrambled SYSDBA
// password used while sys_pass is absent or empty, defaulting to the text
// the product has always shipped with.
inline constexpr TextSetting sysPassDefault{"sys_pass_default", "vk{}ozto\x05"};

} // namespace settings
