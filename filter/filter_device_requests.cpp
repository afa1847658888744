/*
 * Answers the control requests of the filter device and carries the settings across restarts.
 * Answer reads the queued events first, then decodes the input as an NT path and hands it to
 * SetLogFile or SetList, which change the shared log writer or lists, write the new path to the
 * registry and reply with the path it replaces. Restore reads those registry values back, but it
 * does not call rewatch, so its caller has to place the watches afterwards.
 */
#include "filter/filter_device_requests.h"

#include "platform/registry/reg_key.h"
#include "platform/resources/utf16_text.h"
#include "runtime/folders/data_files.h"
#include "runtime/filter/filter_interface.h"

#include <cstdio>

namespace {

wxString ParametersKey()
{
    return L"HKLM\\System\\CurrentControlSet\\Services\\" + GetProductPrefixText() + L"filter\\Parameters";
}

// A missing key and a missing value both give an empty string, which Restore takes as never set.
wxString Remembered(const wchar_t* name)
{
    wxRegKey key(ParametersKey());
    wxString value;
    return key.Exists() && key.QueryValue(name, value) ? value : wxString();
}

void Remember(const wchar_t* name, const wxString& value)
{
    wxRegKey key(ParametersKey());
    if (!key.Create() || !key.SetValue(name, value))
        std::fprintf(stderr, "<4>Unable to remember %ls\n", name);
}

// Low byte first whatever the machine's byte order: 0x00010009 as the second word becomes 09 00 01
// 00 in bytes 4 to 7.
std::vector<std::uint8_t> Words(std::uint32_t first, std::uint32_t second)
{
    std::vector<std::uint8_t> bytes(8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = std::uint8_t(first >> (8 * i));
        bytes[4 + i] = std::uint8_t(second >> (8 * i));
    }
    return bytes;
}

// A path answer: the NT form with its terminating null; nothing named, just the null.
DeviceReply PathReply(const wxString& previous)
{
    DeviceReply reply{true, 0, {}};
    if (!previous.empty())
        AppendUtf16(reply.output, ToNtPath(previous).ToStdWstring());
    reply.output.push_back(0);
    reply.output.push_back(0);
    return reply;
}

} // namespace

void FilterDeviceRequests::Restore()
{
    std::string reason;
    const wxString logPath = Remembered(L"LogFile");
    if (!logPath.empty() && !log.Open(logPath, reason))
        std::fprintf(stderr, "<3>Unable to open the log %s: %s\n", logPath.utf8_string().c_str(), reason.c_str());
    // The paths are kept even when loading below fails, so the next SetList still reports them as
    // the previous ones.
    watchList = Remembered(L"WatchList");
    exclusionList = Remembered(L"ExclusionList");
    if (!exclusionList.empty() && !lists.Load(exclusionList, true, reason))
        std::fprintf(stderr, "<3>Unable to read %s: %s\n", exclusionList.utf8_string().c_str(), reason.c_str());
    if (!watchList.empty() && !lists.Load(watchList, false, reason))
        std::fprintf(stderr, "<3>Unable to read %s: %s\n", watchList.utf8_string().c_str(), reason.c_str());
}

DeviceReply FilterDeviceRequests::Answer(const DeviceRequest& request)
{
    drain();
    const wxString path = FromNtPath(DecodeUtf16(request.input.data(), request.input.size()));
    switch (request.controlCode) {
    case kFilterIoctlVersion: return {true, 0, Words(kFilterDaemonVersionFirst, kFilterDaemonVersionSecond)};
    case kFilterIoctlStatus:
        return {true, 0, Words(0, log.IsOpen() && !log.HasLines() ? kFilterDetailNothingLogged : 0)};
    case kFilterIoctlSetLogFile: return SetLogFile(path);
    case kFilterIoctlSetWatchList: return SetList(path, false);
    case kFilterIoctlSetExclusionList: return SetList(path, true);
    default: return {false, ERROR_INVALID_FUNCTION, {}};
    }
}

DeviceReply FilterDeviceRequests::SetLogFile(const wxString& path)
{
    // Taken before Open, which overwrites the path on success.
    const wxString previous = log.IsOpen() ? log.Path() : wxString();
    std::string reason;
    if (path.empty() || !log.Open(path, reason)) {
        std::fprintf(stderr, "<3>Unable to log into %s: %s\n", path.utf8_string().c_str(), reason.c_str());
        return {false, ERROR_ACCESS_DENIED, {}};
    }
    // What waited for a log (the start, lost lines) goes into this one.
    log.Flush();
    // A failure here is only reported: the new log stays in use, but a restart would go back to
    // the path remembered before.
    Remember(L"LogFile", path);
    return PathReply(previous);
}

DeviceReply FilterDeviceRequests::SetList(const wxString& path, bool exclusion)
{
    std::string reason;
    // A failed Load leaves the old list in force, and the watches are then not touched either.
    if (path.empty() || !lists.Load(path, exclusion, reason)) {
        std::fprintf(stderr, "<3>Unable to read %s: %s\n", path.utf8_string().c_str(), reason.c_str());
        return {false, ERROR_FILE_NOT_FOUND, {}};
    }
    rewatch();
    wxString& current = exclusion ? exclusionList : watchList;
    // This must be a copy, because current refers to the member that the next line overwrites.
    const wxString previous = current;
    current = path;
    Remember(exclusion ? L"ExclusionList" : L"WatchList", path);
    return PathReply(previous);
}
