// The power status: whether the machine runs on mains power, as the
// scheduler's power gate asks it. The kernel's power supply classes
// (/sys/class/power_supply) answer: on mains when a supply of type "Mains"
// is online, or when the machine has no mains supply at all (desktops and
// virtual machines report none). The battery fields are not filled in.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

constexpr BYTE AC_LINE_OFFLINE = 0;
constexpr BYTE AC_LINE_ONLINE = 1;
constexpr BYTE AC_LINE_UNKNOWN = 255;
constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;
constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 255;
constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFF;

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};

// FALSE with ERROR_INVALID_PARAMETER for a null status; never fails
// otherwise (an unreadable supply counts as absent).
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);

// Points the power status at another folder of supplies; an empty path
// restores the kernel's. For tests only.
void SetPowerSupplyFolder(const std::string& folder);
