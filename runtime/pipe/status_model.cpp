/*
 * Folds pipe events into one current picture of backup, restore, bandwidth test and network, held
 * as flags, values, file names and throughput meters. Apply takes one event at a time, and the
 * events that begin a run or stage first reset their own group. CreateStateMessage packs the
 * picture for a receiver, shortening strings to fit the message body, and ApplyStateMessage
 * replaces the receiver's picture with it. The meters do not travel, so a receiver's rates come
 * from its own samples.
 */
#include "runtime/pipe/status_model.h"

#include "platform/drives/name_encoding.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>

namespace {

constexpr size_t BandwidthTestSamples = 65536;
constexpr size_t PrepareSamples = 1024;
constexpr size_t SendSamples = 65536;
constexpr size_t RestoreSamples = 65536;

// What ResetBackupProgress clears. A backup flag left out of this mask would outlast BackupStop
// and show up in the next run.
constexpr std::uint32_t BackupFlags = StatusFlag::BackupRunning | StatusFlag::Scanning | StatusFlag::SendSession |
                                      StatusFlag::DeletionStep | StatusFlag::WaitingForAcknowledgements |
                                      StatusFlag::FileListExchange | StatusFlag::Preparing | StatusFlag::Transfer |
                                      StatusFlag::Selecting | StatusFlag::ManifestDownload |
                                      StatusFlag::CheckingStates | StatusFlag::Syncing | StatusFlag::ListingFiles |
                                      StatusFlag::PreparationSlowed | StatusFlag::UploadPaced |
                                      StatusFlag::EncryptionKeyWarning | StatusFlag::Snapshot;
constexpr std::uint32_t RestoreFlags = StatusFlag::RestoreRunning | StatusFlag::InternalRestore;
// Covers InternalRestore and every bit below it: were that flag 0x10, the mask would be 0x1F.
// ApplyStateMessage drops whatever lies above, so a flag added higher up needs this line changed
// too.
constexpr std::uint32_t AllFlags = (StatusFlag::InternalRestore << 1) - 1;

// Counters wrap instead of overflowing: the amounts come from other threads'
// reports and are not checked anywhere else.
std::int64_t Add(std::int64_t counter, std::int64_t amount)
{
    // Unsigned arithmetic is defined to wrap, where signed overflow is undefined. Negative amounts
    // still subtract: 20 plus -5 gives 15.
    return std::int64_t(std::uint64_t(counter) + std::uint64_t(amount));
}

// The stage flag that a backup stage event sets beside BackupRunning.
std::uint32_t BackupStageFlag(PipeMessageCode code)
{
    switch (code) {
    case PipeMessageCode::BackupScanning:
        return StatusFlag::Scanning;
    case PipeMessageCode::BackupSelecting:
        return StatusFlag::Selecting;
    case PipeMessageCode::BackupSyncing:
        return StatusFlag::Syncing;
    case PipeMessageCode::ManifestDownload:
        return StatusFlag::ManifestDownload;
    case PipeMessageCode::BackupCheckingStates:
        return StatusFlag::CheckingStates;
    case PipeMessageCode::BackupListingFiles:
        return StatusFlag::ListingFiles;
    // BackupStart ends up here and so sets BackupRunning alone.
    default:
        return 0;
    }
}

// What a snapshot body leaves for its strings beside the counts, the flag
// word, the values and the string lengths.
constexpr size_t SnapshotTextBudget =
    PipeMessageBodyLimit - 3 * 4 - 8 * StatusValue::Count - 4 * StatusString::Count;

bool IsContinuationByte(char byte)
{
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx. Of the pair 0xC3
    // 0xA9, the first masks to 0xC0 and starts a character; the second masks to 0x80 and continues
    // it.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// text cut to at most maxBytes by an ellipsis in its middle, as a display
// shortens a path: its start and its end (the file name) stay, and no
// character is split.
std::string Shorten(const std::string& text, size_t maxBytes)
{
    constexpr std::string_view ellipsis = "...";
    if (text.size() <= maxBytes)
        return text;
    // Below three bytes not even the ellipsis fits, and an empty text keeps the limit.
    if (maxBytes < ellipsis.size())
        return std::string();
    // An odd byte goes to the tail. With maxBytes 10, kept is 7, the head gets 3 and the tail 4,
    // so "abcdefghijkl" becomes "abc...ijkl".
    const size_t kept = maxBytes - ellipsis.size();
    size_t headEnd = kept / 2;
    // The head moves back and the tail below moves forward until each cut lies on a character
    // boundary. A character that is cut through is dropped whole, so the result can be shorter
    // than maxBytes but not longer.
    while (headEnd > 0 && IsContinuationByte(text[headEnd]))
        --headEnd;
    size_t tailStart = text.size() - (kept - kept / 2);
    while (tailStart < text.size() && IsContinuationByte(text[tailStart]))
        ++tailStart;
    return text.substr(0, headEnd) + std::string(ellipsis) + text.substr(tailStart);
}

// The snapshot's strings, shortened where together they would not fit in
// one body: each gets an equal share of the room, and what a short one
// leaves goes to the longer ones.
std::vector<wxString> FitSnapshotStrings(const wxString (&strings)[StatusString::Count])
{
    std::vector<std::string> texts;
    // Measured in UTF-8, so that the byte budget is compared with bytes, not characters.
    for (const wxString& text : strings)
        texts.push_back(ToUtf8(text.ToStdWstring()));
    // Positions are sorted instead of the texts, because each string must come out at its own
    // StatusString index.
    std::vector<size_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a].size() < texts[b].size(); });
    size_t room = SnapshotTextBudget;
    for (size_t rank = 0; rank < order.size(); ++rank) {
        std::string& text = texts[order[rank]];
        // Going from shortest to longest lets unused room pass on. With room for 90 bytes and
        // texts of 10, 50 and 60, the first share is 30 and uses 10; the remaining 80 give the
        // second 40, and the last 40. The divisor ends at 1, so it is never zero.
        text = Shorten(text, room / (order.size() - rank));
        room -= text.size();
    }
    std::vector<wxString> fitted;
    for (const std::string& text : texts)
        fitted.push_back(wxString::FromUTF8(text.data(), text.size()));
    return fitted;
}

} // namespace

StatusModel::StatusModel()
    : bandwidthTestMeter(BandwidthTestSamples), prepareMeter(PrepareSamples), sendMeter(SendSamples),
      restoreMeter(RestoreSamples)
{
    Reset();
}

// Paired events share a case whose comparison sets the flag for the one and clears it for the
// other, so a repeated event does no harm. Codes without a case leave the model as it is.
void StatusModel::Apply(const PipeMessage& event)
{
    using Code = PipeMessageCode;
    switch (event.code) {
    case Code::BackupStart:
    case Code::BackupScanning:
    case Code::BackupSelecting:
    case Code::BackupSyncing:
    case Code::ManifestDownload:
    case Code::BackupCheckingStates:
    case Code::BackupListingFiles:
        // Clears the previous stage flag, so stages replace one another instead of adding up. It
        // clears the totals too, so a stage event that came after BackupTotals would wipe them.
        ResetBackupProgress();
        flags |= StatusFlag::BackupRunning | BackupStageFlag(event.code);
        break;
    case Code::BackupStop:
        ResetBackupProgress();
        break;
    case Code::BackupTotals:
        // The reset also ends the last stage. One amount then seeds three totals that later events
        // move apart: after 1000, a PreparedSize of -200 leaves both preparation totals at 800,
        // while SendTotal stays 1000 until a SendTotalAdd.
        ResetBackupProgress();
        flags |= StatusFlag::BackupRunning | StatusFlag::Preparing | StatusFlag::Transfer;
        values[StatusValue::PrepareTotal] = event.value64;
        values[StatusValue::PreparedSizeTotal] = event.value64;
        values[StatusValue::SendTotal] = event.value64;
        break;
    case Code::PreparingFile:
        strings[StatusString::PreparingFile] = event.text;
        break;
    case Code::PreparingFileDone:
        strings[StatusString::PreparingFile].clear();
        break;
    case Code::SendingFile:
        strings[StatusString::SendingFile] = event.text;
        break;
    case Code::SendingFileDone:
        strings[StatusString::SendingFile].clear();
        break;
    case Code::PrepareProgress:
        // The total has to be known first: while PrepareTotal is 0, a report of 50 leaves the
        // counter at 0. The meter gets the full amount whatever the limit does.
        AddLimited(StatusValue::BytesPrepared, event.value64, StatusValue::PrepareTotal);
        Sample(prepareMeter, event.value64);
        break;
    case Code::SendProgress:
        AddLimited(StatusValue::BytesSent, event.value64, StatusValue::SendTotal);
        // A report without elapsed time (a failed attempt taken back) is no
        // rate sample.
        if (event.value2 != 0)
            Sample(sendMeter, event.value64);
        break;
    case Code::PreparedSize:
        values[StatusValue::PreparedSizeTotal] = Add(values[StatusValue::PreparedSizeTotal], event.value64);
        values[StatusValue::PrepareTotal] = Add(values[StatusValue::PrepareTotal], event.value64);
        break;
    case Code::SendTotalAdd:
        values[StatusValue::SendTotal] = Add(values[StatusValue::SendTotal], event.value64);
        break;
    case Code::FileListExchange:
    case Code::FileListExchangeDone:
        SetFlag(StatusFlag::FileListExchange, event.code == Code::FileListExchange);
        break;
    case Code::ServerDeleteStart:
    case Code::ServerDeleteEnd:
        SetFlag(StatusFlag::DeletionStep, event.code == Code::ServerDeleteStart);
        break;
    case Code::SendSessionStart:
    case Code::SendSessionEnd:
        SetFlag(StatusFlag::SendSession, event.code == Code::SendSessionStart);
        break;
    case Code::PrepareDone:
        // BackupTotals sets this flag, so there is no start event to pair with.
        SetFlag(StatusFlag::Preparing, false);
        break;
    case Code::AckWait:
    case Code::AckWaitDone:
        SetFlag(StatusFlag::WaitingForAcknowledgements, event.code == Code::AckWait);
        break;
    case Code::RestoreStart:
        ResetRestoreProgress();
        // The reset has cleared both flags, so exactly one of them is set afterwards; an internal
        // restore does not show as RestoreRunning.
        flags |= event.value2 != 0 ? StatusFlag::InternalRestore : StatusFlag::RestoreRunning;
        break;
    case Code::RestoreStop:
        ResetRestoreProgress();
        break;
    case Code::RestoreTotal:
        // Replaces the total, whereas RestoreTotalAdd adjusts it. It must follow RestoreStart,
        // whose reset zeroes it, and precede progress, which is capped by it.
        values[StatusValue::RestoreTotal] = event.value64;
        break;
    case Code::RestoringFile:
        strings[StatusString::RestoringFile] = event.text;
        break;
    case Code::RestoringFileDone:
        strings[StatusString::RestoringFile].clear();
        break;
    case Code::RestoreProgress:
        AddLimited(StatusValue::BytesRestored, event.value64, StatusValue::RestoreTotal);
        Sample(restoreMeter, event.value64);
        break;
    case Code::RestoreTotalAdd:
        values[StatusValue::RestoreTotal] = Add(values[StatusValue::RestoreTotal], event.value64);
        break;
    case Code::ThrottleOn:
    case Code::ThrottleOff:
        SetFlag(StatusFlag::PreparationSlowed, event.code == Code::ThrottleOn);
        break;
    case Code::FragmentSendStart:
    case Code::FragmentSendEnd:
        SetFlag(StatusFlag::UploadPaced, event.code == Code::FragmentSendStart);
        break;
    case Code::EncryptionKeyWarning:
    case Code::EncryptionKeyOk:
        SetFlag(StatusFlag::EncryptionKeyWarning, event.code == Code::EncryptionKeyWarning);
        break;
    case Code::PatchSize:
        // Unlike PreparedSize, this moves only the target of the preparation; PreparedSizeTotal
        // stays.
        values[StatusValue::PrepareTotal] = Add(values[StatusValue::PrepareTotal], event.value64);
        break;
    case Code::BandwidthTestStart:
        // Drops the samples that BandwidthTestStop left in the meter, so that the old rate does
        // not mix with the new one.
        ResetBandwidthTest();
        values[StatusValue::BandwidthTestSize] = event.value64;
        flags |= StatusFlag::BandwidthTestRunning;
        break;
    case Code::BandwidthTestStop:
        // The meter keeps its samples: the rate of the finished test stays.
        values[StatusValue::BandwidthTestSent] = 0;
        values[StatusValue::BandwidthTestSize] = 0;
        flags &= ~StatusFlag::BandwidthTestRunning;
        break;
    case Code::BandwidthTestProgress:
        // Not capped by BandwidthTestSize, unlike the backup and restore counters.
        values[StatusValue::BandwidthTestSent] = Add(values[StatusValue::BandwidthTestSent], event.value64);
        Sample(bandwidthTestMeter, event.value64);
        break;
    case Code::NetworkState:
        // The two fields are tested differently: only the value 1 means connected, while any
        // nonzero value2 means reachable.
        SetFlag(StatusFlag::NetworkConnected, event.value64 == 1);
        SetFlag(StatusFlag::InternetReachable, event.value2 != 0);
        break;
    case Code::SnapshotStart:
    case Code::SnapshotEnd:
        SetFlag(StatusFlag::Snapshot, event.code == Code::SnapshotStart);
        break;
    default:
        break;
    }
}

std::unique_ptr<StatePipeMessage> StatusModel::CreateStateMessage() const
{
    // Strings and values travel without names, in index order. ApplyStateMessage reads them back
    // by position, so both ends must agree on the StatusString and StatusValue numbering.
    return std::make_unique<StatePipeMessage>(FitSnapshotStrings(strings),
                                              std::vector<std::int64_t>(std::begin(values), std::end(values)),
                                              flags);
}

void StatusModel::ApplyStateMessage(const StatePipeMessage& state)
{
    // Old samples would not match the values that replace them. The bandwidth test meter is left
    // alone.
    prepareMeter.Clear();
    sendMeter.Clear();
    restoreMeter.Clear();
    // A list of another length is accepted here and for the values below: missing entries become
    // empty or 0, surplus ones are ignored. This also overwrites entries the sender left out, so
    // no old name stays behind.
    for (size_t i = 0; i < StatusString::Count; ++i)
        strings[i] = i < state.strings.size() ? state.strings[i] : wxString();
    for (size_t i = 0; i < StatusValue::Count; ++i)
        values[i] = i < state.values.size() ? state.values[i] : 0;
    flags = state.flags & AllFlags;
}

void StatusModel::AddEmptySamples()
{
    // The meters are fed directly, not through Sample, so these zeros are added even while
    // sampling is off.
    for (ThroughputMeter* meter : {&bandwidthTestMeter, &prepareMeter, &sendMeter, &restoreMeter})
        meter->AddSample(0);
}

void StatusModel::Reset()
{
    // The network flags belong to none of the three groups and keep their state.
    ResetBandwidthTest();
    ResetBackupProgress();
    ResetRestoreProgress();
}

// Touches only the backup's share of the model, so a restore or bandwidth test running beside it
// keeps its progress.
void StatusModel::ResetBackupProgress()
{
    strings[StatusString::PreparingFile].clear();
    strings[StatusString::SendingFile].clear();
    prepareMeter.Clear();
    sendMeter.Clear();
    for (size_t value : {StatusValue::PrepareTotal, StatusValue::PreparedSizeTotal, StatusValue::SendTotal,
                         StatusValue::BytesPrepared, StatusValue::BytesSent})
        values[value] = 0;
    flags &= ~BackupFlags;
}

void StatusModel::ResetRestoreProgress()
{
    strings[StatusString::RestoringFile].clear();
    restoreMeter.Clear();
    values[StatusValue::RestoreTotal] = 0;
    values[StatusValue::BytesRestored] = 0;
    flags &= ~RestoreFlags;
}

// Discards only the rate; the restore's total, counter and flags stay, unlike in
// ResetRestoreProgress.
void StatusModel::ClearRestoreMeter()
{
    if (!restoreMeter.Empty())
        restoreMeter.Clear();
}

void StatusModel::ResetBandwidthTest()
{
    bandwidthTestMeter.Clear();
    values[StatusValue::BandwidthTestSize] = 0;
    values[StatusValue::BandwidthTestSent] = 0;
    flags &= ~StatusFlag::BandwidthTestRunning;
}

void StatusModel::SetFlag(std::uint32_t flag, bool on)
{
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

// Caps at the total as it stands now: 90 plus 20 against 100 gives 100, and the excess 10 is not
// made up if the total grows later. A total that has shrunk below the counter pulls it down at the
// next report.
void StatusModel::AddLimited(size_t counter, std::int64_t amount, size_t limit)
{
    // Only an upper limit: a negative report may take a counter below 0.
    values[counter] = std::min(Add(values[counter], amount), values[limit]);
}

void StatusModel::Sample(ThroughputMeter& meter, std::int64_t amount)
{
    // With sampling off, the counters set by the callers still advance; only the rates get no new
    // data.
    if (sampling)
        meter.AddSample(amount);
}
