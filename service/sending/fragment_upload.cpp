#include "service/sending/fragment_upload.h"

#include "net/reply_codes.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/settings/upload_rate.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "service/sending/user_activity.h"
#include "service/sending/wire_text.h"

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <string>

namespace {

constexpr DWORD kUploadBlock = 8192;
// Shares are read this much at a time and sent a block at a time: a read
// of each block took a quarter of the sending thread in a first backup
// of 100,000 files, those of the shares that lie on disk.
constexpr DWORD kReadBlocks = 8;
constexpr std::int64_t kProgressBytes = 65536;
constexpr std::int64_t kProgressMs = 250;
constexpr std::int64_t kMeasureMinMs = 4999;
constexpr std::int64_t kMeasureMinBytes = 524288;
constexpr std::int64_t kLongPauseMs = 51;
// The limit and the user's activity are read again after this long.
constexpr std::int64_t kLookAgainMs = 100;

// Progress and activity reporting, and pacing, of one file's upload.
class UploadPacer {
public:
    UploadPacer(HeldStatusQueue& events, ThroughputMeter& meter, UploadLimitLook& look)
        : events(events), meter(meter), look(look)
    {
    }

    // After each block sent: progress, activity events and the pause the
    // limit asks for. False when the thread was asked to stop.
    bool AfterBlock(std::int64_t length)
    {
        unreported += length;
        const std::int64_t now = GetCurrentTimeMs();
        if (unreported >= kProgressBytes || now - lastReport > kProgressMs)
            Report(now);
        if (now - look.lookedAt >= kLookAgainMs)
            LookAtLimit(now);
        if (look.active != userActive)
            events.PushProgress(look.active ? PipeMessageCode::FragmentSendStart : PipeMessageCode::FragmentSendEnd,
                                0, 0);
        userActive = look.active;
        while (look.limit == 0) {
            events.Forward();
            if (!SleepUnlessStopped(1000))
                return false;
            LookAtLimit(GetCurrentTimeMs());
        }
        if (look.limit > 0) {
            const std::int64_t delay = length * 8000 / look.limit - (GetCurrentTimeMs() - pacedUntil);
            if (delay >= kLongPauseMs) {
                StoreMeasuredBandwidth(meter);
                meter.Clear();
                events.Forward();
                if (!SleepUnlessStopped((unsigned long)delay))
                    return false;
            } else if (delay >= 1) {
                meter.AddSample(length);
                events.Forward();
                if (!SleepUnlessStopped((unsigned long)delay))
                    return false;
            } else {
                Measure(length);
            }
        } else {
            Measure(length);
        }
        pacedUntil = GetCurrentTimeMs();
        return !IsStopRequested();
    }

    // Every fragment starts with the user taken as inactive.
    void StartFragment() { userActive = false; }

    // The bytes sent but not yet reported (taken back after a failure).
    std::int64_t Unreported() const { return unreported; }

    void Finish()
    {
        if (!events.HasTarget())
            return;
        if (unreported > 0)
            Report(GetCurrentTimeMs());
        events.PushProgress(PipeMessageCode::FragmentSendEnd, 0, 0);
    }

private:
    void LookAtLimit(std::int64_t now)
    {
        look.active = IsUserActive();
        look.limit = GetUploadRateLimit(look.active);
        look.lookedAt = now;
    }

    void Report(std::int64_t now)
    {
        events.PushProgress(PipeMessageCode::SendProgress, unreported, std::uint32_t(now - lastReport));
        unreported = 0;
        lastReport = now;
    }

    void Measure(std::int64_t length)
    {
        meter.AddSample(length);
        if (StoreMeasuredBandwidth(meter))
            meter.Clear();
    }

    HeldStatusQueue& events;
    ThroughputMeter& meter;
    UploadLimitLook& look;
    std::int64_t unreported = 0;
    std::int64_t lastReport = GetCurrentTimeMs();
    std::int64_t pacedUntil = GetCurrentTimeMs();
    bool userActive = false;
};

} // namespace

std::int64_t ShareSizeOf(std::int64_t patchSize)
{
    return (patchSize + 8) / 9;
}

bool StoreMeasuredBandwidth(const ThroughputMeter& meter)
{
    std::uint64_t milliseconds = 0;
    std::int64_t amount = 0;
    const float rate = meter.GetRate(&milliseconds, &amount);
    if (milliseconds <= std::uint64_t(kMeasureMinMs) || amount < kMeasureMinBytes)
        return false;
    SetBandwidth(std::int64_t(rate));
    return true;
}

std::int32_t SendFragments(HeldStatusQueue& events, std::int64_t& bytesAccounted, SocketClient& connection,
                           bool withDigest, const PreparedFile& record, const std::set<int>& indices,
                           ThroughputMeter& meter, UploadLimitLook& look)
{
    const PatchInfo& patch = record.GetPatch();
    UploadPacer pacer(events, meter, look);
    // Made at the first share, no larger than it: most shares are small.
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    std::string hash;
    AppendUtf8(hash, record.GetHash());
    // A fragment's header and size lines, in one buffer for all of them.
    std::string lines;
    for (int index : indices) {
        lines.clear();
        AppendNumber(lines, index);
        lines += '.';
        lines += hash;
        if (withDigest) {
            lines += '.';
            AppendUtf8(lines, record.GetShareDigests()[index]);
        }
        lines += '\n';
        const std::size_t headerLength = lines.size();
        HANDLE share = record.GetShareHandles()[index];
        std::int64_t shareSize = 0;
        if (!GetFileSizeEx(share, &shareSize)) {
            LogSysError("Failed to stat fragment");
            return ResultCode::FragmentStatFailed;
        }
        if (shareSize * 9 < patch.patchsize || shareSize * 9 > patch.patchsize + 12) {
            LogError("estimated size %lld does not match manifest size %lld for %s", (long long)(shareSize * 9),
                     (long long)patch.patchsize, record.GetFileName());
            return ResultCode::MissingField;
        }
        AppendNumber(lines, shareSize);
        lines += '\n';
        LogInfo("Sending fragment: %s", lines.c_str());
        if (!connection.Send(lines.data(), headerLength, true)) {
            LogError("Failed to send filename: %s, error %d", record.GetFileName(), int(connection.GetError()));
            return ResultCode::FragmentSendFailed;
        }
        if (!connection.Send(lines.data() + headerLength, lines.size() - headerLength, true)) {
            LogError("Failed to send file size: %s, error %d", record.GetFileName(), int(connection.GetError()));
            return ResultCode::FragmentSendFailed;
        }
        SetFilePointerEx(share, 0, nullptr, FILE_BEGIN);
        pacer.StartFragment();
        const std::size_t readSize = std::size_t(std::min<std::int64_t>(shareSize, kUploadBlock * kReadBlocks));
        if (readSize > bufferSize) {
            buffer = std::make_unique_for_overwrite<char[]>(readSize);
            bufferSize = readSize;
        }
        // Exactly the size announced: a read to the end would cost a call
        // per share, and a share that ends early must not pass as sent.
        for (std::int64_t left = shareSize; left > 0;) {
            const DWORD wanted = DWORD(std::min<std::int64_t>(left, bufferSize));
            DWORD read = 0;
            if (!ReadFile(share, buffer.get(), wanted, &read, nullptr) || read != wanted) {
                LogError("Failed to read fragment %d of %s", index, record.GetFileName());
                bytesAccounted -= pacer.Unreported();
                return ResultCode::FragmentStatFailed;
            }
            for (DWORD at = 0; at < read;) {
                const DWORD length = std::min(read - at, kUploadBlock);
                if (!connection.Send(buffer.get() + at, length, true)) {
                    LogError("Failed to send data: %s, error %d", record.GetFileName(),
                             int(connection.GetError()));
                    bytesAccounted -= pacer.Unreported();
                    return ResultCode::FragmentSendFailed;
                }
                bytesAccounted += length;
                at += length;
                if (!pacer.AfterBlock(length))
                    return CancelCode::User;
            }
            left -= read;
        }
    }
    pacer.Finish();
    return ResultCode::Ok;
}
