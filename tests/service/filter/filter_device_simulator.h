// An in-process filter driver for tests: it serves the real device socket
// on a thread of its own and answers the five control requests as the
// driver does, while the test plays the log lines of its choice (offsets,
// control lines, damage) into the log the service last set, and scripts
// the driver's answers (status words, refused log names, version).
#pragma once

#include "platform/devices/device_server.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/resources/utf16_text.h"
#include "service/filter/filter_device.h"
#include "runtime/filter/filter_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

class FilterDeviceSimulator {
public:
    FilterDeviceSimulator()
    {
        listening = listener.Listen(GetFilterDeviceName().wc_str());
        EXPECT_TRUE(listening) << "the simulator cannot serve the filter device";
        server = std::thread([this] { Serve(); });
    }
    ~FilterDeviceSimulator()
    {
        stop = true;
        server.join();
    }
    FilterDeviceSimulator(const FilterDeviceSimulator&) = delete;
    FilterDeviceSimulator& operator=(const FilterDeviceSimulator&) = delete;

    // Appends each line (with its LF) to the current log, as the driver writes.
    void Play(const std::vector<std::wstring>& lines)
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(currentLog.empty()) << "no log file set";
        AppendLines(currentLog, lines);
        logged = true;
    }

    // Writes a log file as the driver would have written it.
    static void WriteLog(const wxString& windowsPath, const std::vector<std::wstring>& lines)
    {
        AppendLines(windowsPath, lines);
    }

    // The log the driver writes into now (Windows form), empty before the first set.
    wxString CurrentLog()
    {
        std::lock_guard lock(mutex);
        return currentLog;
    }
    void SetCurrentLog(const wxString& path)
    {
        std::lock_guard lock(mutex);
        currentLog = path;
    }
    wxString WatchList()
    {
        std::lock_guard lock(mutex);
        return watchList;
    }

    std::atomic<std::int32_t> status{0};
    // When nothing was played since the last rotation the driver says so.
    std::atomic<bool> reportNothingLogged{false};
    std::atomic<int> refusedLogNames{0};
    std::atomic<std::uint32_t> versionFirst{0};
    std::atomic<std::uint32_t> versionSecond{0x00010009};
    std::atomic<int> requests{0};

private:
    static void AppendLines(const wxString& windowsPath, const std::vector<std::wstring>& lines)
    {
        std::string posix;
        ASSERT_TRUE(ToPosixPath(windowsPath.ToStdWstring(), posix));
        std::vector<std::uint8_t> bytes;
        for (const std::wstring& line : lines)
            AppendUtf16(bytes, line + L"\n");
        std::ofstream file(posix, std::ios::binary | std::ios::app);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    static std::vector<std::uint8_t> Words(std::uint32_t first, std::uint32_t second)
    {
        std::vector<std::uint8_t> bytes(8);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = std::uint8_t(first >> (8 * i));
            bytes[4 + i] = std::uint8_t(second >> (8 * i));
        }
        return bytes;
    }

    static std::vector<std::uint8_t> PathReply(const wxString& path)
    {
        std::vector<std::uint8_t> bytes;
        if (!path.empty())
            AppendUtf16(bytes, ToNtPath(path).ToStdWstring());
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }

    DeviceReply Answer(const DeviceRequest& request)
    {
        ++requests;
        std::lock_guard lock(mutex);
        const wxString path = FromNtPath(DecodeUtf16(request.input.data(), request.input.size()));
        switch (request.controlCode) {
        case kFilterIoctlVersion: return {true, 0, Words(versionFirst, versionSecond)};
        case kFilterIoctlStatus:
            return {true, 0,
                    Words(std::uint32_t(status.load()),
                          reportNothingLogged && !logged ? kFilterDetailNothingLogged : 0)};
        case kFilterIoctlSetLogFile: {
            if (refusedLogNames > 0) {
                --refusedLogNames;
                return {false, ERROR_ACCESS_DENIED, {}};
            }
            const wxString previous = currentLog;
            currentLog = path;
            logged = false;
            return {true, 0, PathReply(previous)};
        }
        case kFilterIoctlSetWatchList: {
            const wxString previous = watchList;
            watchList = path;
            return {true, 0, PathReply(previous)};
        }
        case kFilterIoctlSetExclusionList: {
            const wxString previous = exclusionList;
            exclusionList = path;
            return {true, 0, PathReply(previous)};
        }
        default: return {false, ERROR_INVALID_FUNCTION, {}};
        }
    }

    void Serve()
    {
        while (!stop && listening) {
            pollfd entry{listener.Descriptor(), POLLIN, 0};
            if (poll(&entry, 1, 20) > 0)
                listener.Serve([this](const DeviceRequest& request) { return Answer(request); });
        }
    }

    DeviceListener listener;
    bool listening = false;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    wxString currentLog;
    wxString watchList;
    wxString exclusionList;
    bool logged = false;
    std::thread server;
};
