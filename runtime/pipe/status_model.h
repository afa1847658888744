// The status model: what the clients have been told so far about the
// backup, the restore, the bandwidth test and the network. The pipe
// thread's broadcast queue owns one and folds every plain event into it
// (Apply) as it pops the event; a newly connected client first receives the
// model as one StatePipeMessage (CreateStateMessage) and from then on the
// events themselves. The desktop programs read the snapshot by the
// positions named here.
//
// Thread-safety: none of its own; the broadcast queue's lock guards every
// call, so folding and snapshots never interleave.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/throughput_meter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Positions of the snapshot's strings.
namespace StatusString {
inline constexpr size_t PreparingFile = 0;
inline constexpr size_t SendingFile = 1;
inline constexpr size_t RestoringFile = 2;
inline constexpr size_t Count = 3;
} // namespace StatusString

// Positions of the snapshot's values.
namespace StatusValue {
inline constexpr size_t BandwidthTestSize = 0;
inline constexpr size_t PrepareTotal = 1;
inline constexpr size_t PreparedSizeTotal = 2;
inline constexpr size_t SendTotal = 3;
inline constexpr size_t RestoreTotal = 4;
inline constexpr size_t BandwidthTestSent = 5;
inline constexpr size_t BytesPrepared = 6; // never above PrepareTotal
inline constexpr size_t BytesSent = 7;     // never above SendTotal; may go below 0
inline constexpr size_t BytesRestored = 8; // never above RestoreTotal
inline constexpr size_t Count = 9;
} // namespace StatusValue

// Bits of the snapshot's flag word.
namespace StatusFlag {
inline constexpr std::uint32_t BackupRunning = 1u << 0;
inline constexpr std::uint32_t RestoreRunning = 1u << 1;
inline constexpr std::uint32_t Scanning = 1u << 2;
inline constexpr std::uint32_t SendSession = 1u << 3;
inline constexpr std::uint32_t DeletionStep = 1u << 4;
inline constexpr std::uint32_t WaitingForAcknowledgements = 1u << 5;
inline constexpr std::uint32_t FileListExchange = 1u << 6;
inline constexpr std::uint32_t Preparing = 1u << 7;
inline constexpr std::uint32_t Transfer = 1u << 8;
inline constexpr std::uint32_t Selecting = 1u << 9;
inline constexpr std::uint32_t ManifestDownload = 1u << 10;
inline constexpr std::uint32_t CheckingStates = 1u << 11;
inline constexpr std::uint32_t Syncing = 1u << 12;
inline constexpr std::uint32_t ListingFiles = 1u << 13;
inline constexpr std::uint32_t PreparationSlowed = 1u << 14;
inline constexpr std::uint32_t UploadPaced = 1u << 15;
inline constexpr std::uint32_t EncryptionKeyWarning = 1u << 16;
inline constexpr std::uint32_t BandwidthTestRunning = 1u << 17;
inline constexpr std::uint32_t NetworkConnected = 1u << 18;
inline constexpr std::uint32_t InternetReachable = 1u << 19;
inline constexpr std::uint32_t Snapshot = 1u << 20;
inline constexpr std::uint32_t InternalRestore = 1u << 21;
} // namespace StatusFlag

class StatusModel {
public:
    // Empty strings, zero values and flags, sampling on.
    StatusModel();
    StatusModel(const StatusModel&) = delete;
    StatusModel& operator=(const StatusModel&) = delete;

    // Folds one event; codes that describe no status change nothing.
    void Apply(const PipeMessage& event);

    // The snapshot: the three strings, the nine values and the flag word in
    // the positions above. It always fits in one frame: strings that
    // together would not are shortened in their middle ("...").
    std::unique_ptr<StatePipeMessage> CreateStateMessage() const;

    // A client's copy taking a snapshot: the backup and restore meters
    // are cleared (the bandwidth-test meter keeps its samples), the strings,
    // values and flags are those of the snapshot. Strings and values that it
    // lacks become empty and 0, those beyond the model's count are ignored,
    // and so are flag bits above the highest flag.
    void ApplyStateMessage(const StatePipeMessage& state);
    // One sample of amount 0 into each meter, so that the rates fall while
    // no progress arrives.
    void AddEmptySamples();

    // Bandwidth-test, backup and restore resets together.
    void Reset();
    // Files being prepared and sent, prepare and send meters, the prepare
    // and send values and every backup flag.
    void ResetBackupProgress();
    // File being restored, restore meter, restore values and flags.
    void ResetRestoreProgress();
    // Bandwidth meter, test size and bytes, test-running flag.
    void ResetBandwidthTest();
    // The restore meter alone, when it holds samples.
    void ClearRestoreMeter();

    // While sampling is off no meter receives samples.
    void SetSampling(bool on) { sampling = on; }

    const ThroughputMeter& GetBandwidthTestMeter() const { return bandwidthTestMeter; }
    const ThroughputMeter& GetPrepareMeter() const { return prepareMeter; }
    const ThroughputMeter& GetSendMeter() const { return sendMeter; }
    const ThroughputMeter& GetRestoreMeter() const { return restoreMeter; }

private:
    void SetFlag(std::uint32_t flag, bool on);
    // Adds amount to a counter and holds it at most at its limit.
    void AddLimited(size_t counter, std::int64_t amount, size_t limit);
    void Sample(ThroughputMeter& meter, std::int64_t amount);

    wxString strings[StatusString::Count];
    std::int64_t values[StatusValue::Count] = {};
    std::uint32_t flags = 0;
    ThroughputMeter bandwidthTestMeter;
    ThroughputMeter prepareMeter;
    ThroughputMeter sendMeter;
    ThroughputMeter restoreMeter;
    bool sampling = true;
};
