// Performance data queries, for the one counter the service reads: the
// processor time of all processors, "\Processor(_Total)\% Processor Time".
// The processor line of the kernel's /proc/stat stands in for the counter:
// each collection samples it, and the formatted value is the busy share of
// the time between the last two samples, busy being all time but idle and
// waiting for I/O. As with a rate counter, a value needs two collections;
// before that the formatted value fails with PDH_INVALID_DATA.
//
// Thread-safety: a query belongs to one thread; the calls on different
// queries are safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <string>

using PDH_STATUS = LONG;
struct PdhQuery;
struct PdhCounter;
using PDH_HQUERY = PdhQuery*;
using PDH_HCOUNTER = PdhCounter*;

constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = PDH_STATUS(0xC0000BB8);
constexpr PDH_STATUS PDH_CSTATUS_NO_COUNTER = PDH_STATUS(0xC0000BB9);
constexpr PDH_STATUS PDH_INVALID_HANDLE = PDH_STATUS(0xC0000BBC);
constexpr PDH_STATUS PDH_INVALID_ARGUMENT = PDH_STATUS(0xC0000BBD);
constexpr PDH_STATUS PDH_INVALID_DATA = PDH_STATUS(0xC0000BC6);
constexpr PDH_STATUS PDH_NO_DATA = PDH_STATUS(0x800007D5);

constexpr DWORD PDH_FMT_DOUBLE = 0x00000200;

struct PDH_FMT_COUNTERVALUE {
    DWORD CStatus;
    double doubleValue;
};

// dataSource must be null (the live data). ERROR_SUCCESS or an error.
PDH_STATUS PdhOpenQueryW(const wchar_t* dataSource, std::uintptr_t userData, PDH_HQUERY* query);
// Adds the counter; PDH_CSTATUS_NO_OBJECT for any other path or when the
// processor line cannot be read. One counter per query.
PDH_STATUS PdhAddCounterW(PDH_HQUERY query, const wchar_t* counterPath, std::uintptr_t userData,
                          PDH_HCOUNTER* counter);
// Takes a sample; PDH_NO_DATA when the processor line cannot be read.
PDH_STATUS PdhCollectQueryData(PDH_HQUERY query);
// The percentage between the last two samples (0 to 100).
PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, DWORD* type,
                                       PDH_FMT_COUNTERVALUE* value);
PDH_STATUS PdhCloseQuery(PDH_HQUERY query);

// Points the counter at another file in the form of /proc/stat; an empty
// path restores the kernel's. For tests only.
void SetProcessorStatFile(const std::string& path);
