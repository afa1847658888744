/*
 * Checks how StatusModel folds pipe messages into one reported state and how ThroughputMeter turns
 * timed amounts into rates. Events enter through Apply, or a whole state through
 * ApplyStateMessage, and CreateStateMessage gives back the three strings, nine values and flags
 * that are compared. Progress events also feed the model's meters while sampling is on. Meters
 * take their intervals from the tick count, so the tests of rates run on a clock that moves only
 * when they change it. A rate is the summed amount times 8000 divided by the milliseconds, which
 * is bits per second for an amount in bytes.
 */
#include "platform/system/tick_count.h"
#include "runtime/pipe/status_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace {

using Code = PipeMessageCode;
using Values = std::array<std::int64_t, StatusValue::Count>;

// A clock that moves only when a test says so.
class ManualClockTest : public testing::Test {
protected:
    ManualClockTest() { SetTickCountSource([this] { return now; }); }
    // The clock's lambda refers to this fixture's now, so it has to go before the fixture does; a
    // later tick count read would use a dead object.
    ~ManualClockTest() override { SetTickCountSource({}); }

    // Not 0, so a meter that took 0 as its starting time would show a first interval 1000 ms too
    // long.
    DWORD now = 1000;
};

// Builds a message that carries numbers and no text. What value2 means depends on the code: with
// RestoreStart a 1 marks an internal restore, and with NetworkState it decides whether the
// internet counts as reachable.
PipeMessage Event(Code code, std::int64_t value64 = 0, std::int32_t value2 = 0)
{
    return PipeMessage(code, value64, value2);
}

// Copies the values into an array of fixed size, which a case can compare as a whole and
// StatusValue can index. A wrong size is reported but does not stop the test, so the copy takes
// the smaller of the two sizes and the remaining entries stay 0.
Values ValuesOf(const StatePipeMessage& state)
{
    Values values{};
    EXPECT_EQ(state.values.size(), values.size());
    std::copy_n(state.values.begin(), std::min(state.values.size(), values.size()), values.begin());
    return values;
}

TEST(StatusModel, StartsEmpty)
{
    const auto state = StatusModel().CreateStateMessage();
    EXPECT_EQ(state->kind, PipeMessageKind::State);
    EXPECT_EQ(state->strings, std::vector<wxString>(3));
    EXPECT_EQ(state->values, std::vector<std::int64_t>(9));
    EXPECT_EQ(state->flags, 0u);
}

// Feeds each row's events to a new model and compares the result. In the first row BackupTotals
// sets three totals to 1000, and two steps of 600 would make 1200 prepared bytes, so the count
// stops at 1000. Sent bytes have no such floor: 200 and then -300 leave -100. The totals can grow:
// after 100, a PreparedSize of 20 and a PatchSize of 5 give a prepare total of 125, but a prepared
// size of 120, as the patch counts in the first alone.
TEST(StatusModel, FoldsEventsIntoValuesAndFlags)
{
    using namespace StatusFlag;
    // The flags that BackupTotals sets by itself. PrepareDone takes Preparing away again, which is
    // why the row with the switched-on steps spells its flags out.
    const std::uint32_t totalsFlags = BackupRunning | Preparing | Transfer;
    const struct {
        const char* name;
        // Order matters, because a limit is applied when the progress arrives. In the restore row
        // two steps of 300 stop at the total of 500; RestoreTotalAdd then raises the total to 600,
        // but the 100 bytes cut off before do not come back.
        std::vector<PipeMessage> events;
        Values values; // bandwidth size, prepare, prepared size, send, restore, bandwidth sent, prepared, sent, restored
        // Compared as a whole, so a flag left over fails the row as well as a missing one. A stage
        // event such as ManifestDownload drops the earlier step flags with the totals and leaves
        // just BackupRunning and its own flag.
        std::uint32_t flags;
    } cases[] = {
        {"prepared bytes stop at the prepare total",
         {Event(Code::BackupTotals, 1000), Event(Code::PrepareProgress, 600, 10), Event(Code::PrepareProgress, 600, 10)},
         {0, 1000, 1000, 1000, 0, 0, 1000, 0, 0},
         totalsFlags},
        {"a failed attempt takes sent bytes below zero",
         {Event(Code::BackupTotals, 1000), Event(Code::SendProgress, 200, 5), Event(Code::SendProgress, -300, 0)},
         {0, 1000, 1000, 1000, 0, 0, 0, -100, 0},
         totalsFlags},
        {"sent bytes stop at the grown send total",
         {Event(Code::BackupTotals, 100), Event(Code::SendTotalAdd, 50), Event(Code::SendProgress, 500, 1)},
         {0, 100, 100, 150, 0, 0, 0, 150, 0},
         totalsFlags},
        {"prepared size and patch size grow the totals",
         {Event(Code::BackupTotals, 100), Event(Code::PreparedSize, 20), Event(Code::PatchSize, 5)},
         {0, 125, 120, 100, 0, 0, 0, 0, 0},
         totalsFlags},
        {"a stage event resets the backup progress",
         {Event(Code::BackupTotals, 1000), Event(Code::PrepareProgress, 10, 1), Event(Code::SendSessionStart),
          Event(Code::ThrottleOn), Event(Code::ManifestDownload, 12345)},
         {},
         BackupRunning | ManifestDownload},
        {"each stage sets its flag",
         {Event(Code::BackupStart), Event(Code::BackupScanning)},
         {},
         BackupRunning | Scanning},
        {"backup steps switch their flags on",
         {Event(Code::BackupTotals, 1), Event(Code::FileListExchange), Event(Code::ServerDeleteStart),
          Event(Code::SendSessionStart), Event(Code::AckWait), Event(Code::ThrottleOn), Event(Code::FragmentSendStart),
          Event(Code::EncryptionKeyWarning), Event(Code::SnapshotStart), Event(Code::PrepareDone)},
         {0, 1, 1, 1, 0, 0, 0, 0, 0},
         BackupRunning | Transfer | FileListExchange | DeletionStep | SendSession | WaitingForAcknowledgements |
             PreparationSlowed | UploadPaced | EncryptionKeyWarning | Snapshot},
        {"and off again",
         {Event(Code::BackupTotals, 1), Event(Code::FileListExchange), Event(Code::ServerDeleteStart),
          Event(Code::SendSessionStart), Event(Code::AckWait), Event(Code::ThrottleOn), Event(Code::FragmentSendStart),
          Event(Code::EncryptionKeyWarning), Event(Code::SnapshotStart), Event(Code::FileListExchangeDone),
          Event(Code::ServerDeleteEnd), Event(Code::SendSessionEnd), Event(Code::AckWaitDone), Event(Code::ThrottleOff),
          Event(Code::FragmentSendEnd), Event(Code::EncryptionKeyOk), Event(Code::SnapshotEnd)},
         {0, 1, 1, 1, 0, 0, 0, 0, 0},
         totalsFlags},
        {"restored bytes stop at the restore total",
         {Event(Code::RestoreStart), Event(Code::RestoreTotal, 500), Event(Code::RestoreProgress, 300, 1),
          Event(Code::RestoreProgress, 300, 1), Event(Code::RestoreTotalAdd, 100)},
         {0, 0, 0, 0, 600, 0, 0, 0, 500},
         RestoreRunning},
        {"an internal restore is not a running restore", {Event(Code::RestoreStart, 0, 1)}, {}, InternalRestore},
        {"a stopped restore clears both restore flags",
         {Event(Code::RestoreStart, 0, 1), Event(Code::RestoreTotal, 9), Event(Code::RestoreStop)},
         {},
         0},
        {"bandwidth test bytes have no limit",
         {Event(Code::BandwidthTestStart, 1000), Event(Code::BandwidthTestProgress, 300),
          Event(Code::BandwidthTestProgress, 2000)},
         {1000, 0, 0, 0, 0, 2300, 0, 0, 0},
         BandwidthTestRunning},
        {"a stopped bandwidth test",
         {Event(Code::BandwidthTestStart, 1000), Event(Code::BandwidthTestProgress, 300),
          Event(Code::BandwidthTestStop)},
         {},
         0},
        {"network and internet", {Event(Code::NetworkState, 1, 5)}, {}, NetworkConnected | InternetReachable},
        {"network state other than 1 is no network",
         {Event(Code::NetworkState, 1, 1), Event(Code::NetworkState, 2, 0)},
         {},
         0},
        {"a backup stop leaves restore, test and network alone",
         {Event(Code::NetworkState, 1, 1), Event(Code::BandwidthTestStart, 10), Event(Code::RestoreStart),
          Event(Code::RestoreTotal, 7), Event(Code::BackupTotals, 5), Event(Code::EncryptionKeyWarning),
          Event(Code::SnapshotStart), Event(Code::BackupStop)},
         {10, 0, 0, 0, 7, 0, 0, 0, 0},
         NetworkConnected | InternetReachable | BandwidthTestRunning | RestoreRunning},
        {"codes without status change nothing",
         {Event(Code::BackupTotals, 5), Event(Code(2)), Event(Code(7)), Event(Code(15)), Event(Code::SetBandwidth, 9),
          Event(Code::GrabIeProxySettings)},
         {0, 5, 5, 5, 0, 0, 0, 0, 0},
         totalsFlags},
    };
    for (const auto& entry : cases) {
        // Adds the row's name to any failure below, as all rows share the same lines of code.
        SCOPED_TRACE(entry.name);
        StatusModel model;
        for (const PipeMessage& event : entry.events)
            model.Apply(event);
        const auto state = model.CreateStateMessage();
        EXPECT_EQ(ValuesOf(*state), entry.values);
        EXPECT_EQ(state->flags, entry.flags);
    }
}

// Follows the three strings, which stand in the order preparing, sending, restoring. Each has its
// own start and done event, and the done event carries no path: it empties its own string and
// leaves the other two.
TEST(StatusModel, TracksTheFilesInProgress)
{
    StatusModel model;
    model.Apply(PipeMessage(Code::PreparingFile, "C:\\a"));
    model.Apply(PipeMessage(Code::SendingFile, "C:\\b"));
    model.Apply(PipeMessage(Code::RestoringFile, "C:\\c"));
    EXPECT_EQ(model.CreateStateMessage()->strings, (std::vector<wxString>{"C:\\a", "C:\\b", "C:\\c"}));

    model.Apply(PipeMessage(Code::PreparingFileDone));
    EXPECT_EQ(model.CreateStateMessage()->strings, (std::vector<wxString>{"", "C:\\b", "C:\\c"}));

    // Filled again so that BackupStop finds both backup strings in use. It empties the two of
    // them, while the restore's file stays.
    model.Apply(PipeMessage(Code::PreparingFile, "C:\\a"));
    model.Apply(PipeMessage(Code::BackupStop));
    EXPECT_EQ(model.CreateStateMessage()->strings, (std::vector<wxString>{"", "", "C:\\c"}));

    model.Apply(PipeMessage(Code::SendingFile, "C:\\b"));
    model.Apply(PipeMessage(Code::SendingFileDone));
    model.Apply(PipeMessage(Code::RestoringFileDone));
    EXPECT_EQ(model.CreateStateMessage()->strings, std::vector<wxString>(3));
}

using StatusModelMeters = ManualClockTest;

TEST_F(StatusModelMeters, SampleProgressWhileSamplingIsOn)
{
    StatusModel model;
    std::uint64_t milliseconds = 0;
    std::int64_t amount = 0;

    model.Apply(Event(Code::BackupTotals, 10000));
    now += 250;
    model.Apply(Event(Code::PrepareProgress, 100, 250));
    now += 250;
    model.Apply(Event(Code::SendProgress, 200, 250));
    now += 250;
    // A negative amount corrects the sent bytes but must not reach the meter: the sum below stays
    // 200 and would otherwise be 150.
    model.Apply(Event(Code::SendProgress, -50, 0)); // no rate sample
    // The clock stood at 1000 when the model was made and BackupTotals arrived. The prepare sample
    // came at 1250, so it covers 250 ms; the send sample came at 1500 and covers 500 ms, as each
    // meter keeps its own interval.
    model.GetPrepareMeter().GetRate(&milliseconds, &amount);
    EXPECT_EQ(milliseconds, 250u);
    EXPECT_EQ(amount, 100);
    model.GetSendMeter().GetRate(&milliseconds, &amount);
    EXPECT_EQ(milliseconds, 500u);
    EXPECT_EQ(amount, 200);

    // Turns off the meters alone. The events after it still change the state, as the last check
    // shows: the 10 bytes are counted in the values although the meter's amount is 0.
    model.SetSampling(false);
    model.Apply(Event(Code::RestoreStart));
    model.Apply(Event(Code::RestoreProgress, 10, 5));
    model.Apply(Event(Code::BandwidthTestProgress, 10));
    EXPECT_EQ(model.GetRestoreMeter().GetRate(nullptr, &amount), 0.0f);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(model.GetBandwidthTestMeter().GetRate(nullptr, &amount), 0.0f);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(ValuesOf(*model.CreateStateMessage())[StatusValue::BandwidthTestSent], 10);
}

TEST_F(StatusModelMeters, ResetsClearTheirMeters)
{
    StatusModel model;
    std::int64_t amount = 0;
    model.Apply(Event(Code::BandwidthTestStart, 100));
    now += 100;
    // 40 bytes in 100 ms give 40 * 8000 / 100 = 3200 bits per second. The stop event that follows
    // empties the reported values but not this meter.
    model.Apply(Event(Code::BandwidthTestProgress, 40));
    model.Apply(Event(Code::BandwidthTestStop));
    // The finished test's rate stays readable.
    EXPECT_EQ(model.GetBandwidthTestMeter().GetRate(nullptr, &amount), 3200.0f);
    // Clearing happens at the next start, so the old rate can be read until then.
    model.Apply(Event(Code::BandwidthTestStart, 100));
    model.GetBandwidthTestMeter().GetRate(nullptr, &amount);
    EXPECT_EQ(amount, 0);

    model.Apply(Event(Code::BackupTotals, 100));
    model.Apply(Event(Code::PrepareProgress, 10, 1));
    // A new stage clears the prepare meter together with the backup progress.
    model.Apply(Event(Code::BackupScanning));
    model.GetPrepareMeter().GetRate(nullptr, &amount);
    EXPECT_EQ(amount, 0);
}

TEST_F(StatusModelMeters, ASnapshotReplacesTheStateAndTheProgressMetersOnly)
{
    StatusModel model;
    std::int64_t amount = 0;
    // Sent without a start event: the meter takes the sample anyway, and the 40 serves below to
    // show what the snapshot leaves alone.
    model.Apply(Event(Code::BandwidthTestProgress, 40));
    model.Apply(Event(Code::BackupTotals, 100));
    model.Apply(Event(Code::PrepareProgress, 10, 1));
    model.Apply(PipeMessage(Code::RestoringFile, "C:\\r"));

    // Two strings and no values: the third string and every value empty;
    // flag bits above the last flag are ignored.
    model.ApplyStateMessage(StatePipeMessage({L"p", L"s"}, {}, StatusFlag::Snapshot | 0x80000000u));
    const auto state = model.CreateStateMessage();
    EXPECT_EQ(state->strings, (std::vector<wxString>{L"p", L"s", L""}));
    EXPECT_EQ(state->values, std::vector<std::int64_t>(9));
    EXPECT_EQ(state->flags, StatusFlag::Snapshot);
    model.GetPrepareMeter().GetRate(nullptr, &amount);
    EXPECT_EQ(amount, 0);
    // The bandwidth test's meter is not tied to the replaced progress, so its sample is still
    // there.
    model.GetBandwidthTestMeter().GetRate(nullptr, &amount);
    EXPECT_EQ(amount, 40);

    // More than the model keeps: of twelve values the first nine are used, and of four strings the
    // first three, with the rest dropped.
    std::vector<std::int64_t> many(12, 5);
    model.ApplyStateMessage(StatePipeMessage({L"1", L"2", L"3", L"4"}, many, 0));
    EXPECT_EQ(model.CreateStateMessage()->values, std::vector<std::int64_t>(9, 5));
    EXPECT_EQ(model.CreateStateMessage()->strings, (std::vector<wxString>{L"1", L"2", L"3"}));
}

TEST_F(StatusModelMeters, EmptySamplesLetTheRatesFallAndWrapAFullRing)
{
    StatusModel model;
    now += 1000;
    model.Apply(Event(Code::BandwidthTestProgress, 1000));
    EXPECT_EQ(model.GetBandwidthTestMeter().GetRate(), 8000.0f);
    now += 1000;
    // An empty sample adds time but no amount. The 1000 bytes are now spread over 2000 ms, so the
    // rate halves from 8000 to 4000.
    model.AddEmptySamples();
    EXPECT_EQ(model.GetBandwidthTestMeter().GetRate(), 4000.0f);

    // The prepare ring holds 1024 samples: the next overwrites the oldest.
    for (int i = 0; i < 1024; ++i)
        model.AddEmptySamples();
    // With the one added before the loop, 1025 empty samples have gone to the prepare meter, one
    // more than it holds. Starting at -1 shows that the 0 really came from GetRate.
    std::int64_t amount = -1;
    model.GetPrepareMeter().GetRate(nullptr, &amount);
    EXPECT_EQ(amount, 0);
}

using ThroughputMeterTest = ManualClockTest;

TEST_F(ThroughputMeterTest, RateIsBitsPerSecondOverTheSamples)
{
    ThroughputMeter meter(16);
    // Both start at 1 so that the zeros expected from a meter without samples prove that GetRate
    // fills its outputs in that case too.
    std::uint64_t milliseconds = 1;
    std::int64_t amount = 1;
    EXPECT_EQ(meter.GetRate(&milliseconds, &amount), 0.0f);
    EXPECT_EQ(milliseconds, 0u);
    EXPECT_EQ(amount, 0);

    for (int i = 0; i < 3; ++i) {
        now += 500;
        meter.AddSample(1000);
    }
    // Three samples of 1000 after 500 ms each: 3000 * 8000 / 1500 = 16000.
    EXPECT_EQ(meter.GetRate(&milliseconds, &amount), 16000.0f);
    EXPECT_EQ(milliseconds, 1500u);
    EXPECT_EQ(amount, 3000);
    // Both outputs may be left out, and the rate stays the same.
    EXPECT_EQ(meter.GetRate(), 16000.0f);
}

TEST_F(ThroughputMeterTest, SummedAmountsBeyondTheRangeStayAtItsEnds)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // The limit applies to the true total, not to each step of the sum. In the third row most +
    // most - most is most; a sum cut off after the second sample would end at 0. In the fourth,
    // least - 1 + 1 is least again, where cutting off on the way would give least + 1.
    const struct {
        std::vector<std::int64_t> samples;
        std::int64_t sum;
    } cases[] = {
        {{most, most, 1}, most},
        {{least, least}, least},
        {{most, most, -most}, most},
        {{least, -1, 1}, least},
    };
    for (const auto& test : cases) {
        ThroughputMeter meter(4);
        for (const std::int64_t sample : test.samples) {
            now += 10;
            meter.AddSample(sample);
        }
        std::int64_t amount = 0;
        meter.GetRate(nullptr, &amount);
        EXPECT_EQ(amount, test.sum);
    }
}

TEST_F(ThroughputMeterTest, NoElapsedTimeIsNoRate)
{
    ThroughputMeter meter(4);
    meter.AddSample(500);
    std::int64_t amount = 0;
    // The sample comes in the same tick in which the meter was made, so 0 ms have passed. The rate
    // is then 0 and nothing is divided by zero, yet the amount still counts.
    EXPECT_EQ(meter.GetRate(nullptr, &amount), 0.0f);
    EXPECT_EQ(amount, 500);
}

TEST_F(ThroughputMeterTest, AWrappedRingAveragesTheNewestSamples)
{
    ThroughputMeter meter(1024);
    for (int i = 0; i < 1500; ++i) {
        // Intervals of 1, 2 and 3 ms in turn and amounts that grow make the samples differ, so
        // keeping the wrong ones would change the sums.
        now += 1 + i % 3;
        meter.AddSample(i);
    }
    std::uint64_t expectedMilliseconds = 0;
    std::int64_t expectedAmount = 0;
    // Of 1500 samples the ring of 1024 keeps the newest, so the first 476 are overwritten and the
    // sum starts at sample 476.
    for (int i = 1500 - 1024; i < 1500; ++i) {
        expectedMilliseconds += 1 + i % 3;
        expectedAmount += i;
    }
    std::uint64_t milliseconds = 0;
    std::int64_t amount = 0;
    const float rate = meter.GetRate(&milliseconds, &amount);
    EXPECT_EQ(milliseconds, expectedMilliseconds);
    EXPECT_EQ(amount, expectedAmount);
    // An exact comparison: the expected value is worked out in double and turned into float once,
    // so a meter that calculated in float could differ in the last digits.
    EXPECT_EQ(rate, float(double(expectedAmount) * 8000.0 / double(expectedMilliseconds)));
}

TEST_F(ThroughputMeterTest, ClearingRestartsTheInterval)
{
    ThroughputMeter meter(8);
    std::uint64_t milliseconds = 0;

    // A meter without samples too: its first sample is no longer than the
    // time since the clear (a test started long after the meter was made).
    now += 1000;
    // The meter was made at 1000 and is cleared at 2000; the sample at 2500 must cover 500 ms and
    // not 1500.
    meter.Clear();
    now += 500;
    meter.AddSample(1);
    meter.GetRate(&milliseconds);
    EXPECT_EQ(milliseconds, 500u);

    now += 300;
    // Cleared at 2800, after a sample at 2500. The next one at 3400 covers 600 ms; measured from
    // the last sample it would be 900.
    meter.Clear();
    EXPECT_EQ(meter.GetRate(&milliseconds), 0.0f);
    EXPECT_EQ(milliseconds, 0u);
    now += 600;
    meter.AddSample(1);
    meter.GetRate(&milliseconds);
    EXPECT_EQ(milliseconds, 600u);
}

TEST_F(ThroughputMeterTest, IntervalsSpanTheTickCountWrap)
{
    // The tick count is a 32-bit number that starts again at 0. Unsigned subtraction still gives
    // the right distance: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms, and 64 * 8000 / 512 = 1000.
    now = 0xFFFFFF00;
    ThroughputMeter meter(2);
    now = 0x100;
    meter.AddSample(64);
    std::uint64_t milliseconds = 0;
    EXPECT_EQ(meter.GetRate(&milliseconds), 1000.0f);
    EXPECT_EQ(milliseconds, 0x200u);
}

TEST_F(ThroughputMeterTest, TheRecentRateSumsTheNewestSamplesUpToFiveSeconds)
{
    const struct {
        const char* name;
        // A capacity of 4 with ten samples means the walk from the newest sample back has to step
        // from the ring's first slot to its last.
        size_t capacity;
        int samples; // each 1000 units after 1000 ms
        // Equal samples give 8000 however many of them count, so these rows test the walk and the
        // matching time; the burst below tests where the window ends.
        float rate;
    } cases[] = {
        {"no sample", 8, 0, 0.0f},
        {"ten samples, the newest five count", 16, 10, 8000.0f},
        {"fewer than five seconds of samples", 16, 3, 8000.0f},
        {"a wrapped ring walks back past its start", 4, 10, 8000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThroughputMeter meter(c.capacity);
        for (int i = 0; i < c.samples; ++i) {
            now += 1000;
            meter.AddSample(1000);
        }
        EXPECT_EQ(meter.GetRecentRate(), c.rate);
    }

    // Only the newest five seconds: an old burst no longer counts.
    ThroughputMeter meter(16);
    now += 1000;
    meter.AddSample(1000000);
    for (int i = 0; i < 5; ++i) {
        now += 1000;
        meter.AddSample(500);
    }
    // The newest five samples hold 2500 in 5000 ms, which makes 4000. With the burst of a second
    // earlier included the rate would be above a million.
    EXPECT_EQ(meter.GetRecentRate(), 4000.0f);
    // No elapsed time: no rate.
    ThroughputMeter instant(4);
    instant.AddSample(100);
    EXPECT_EQ(instant.GetRecentRate(), 0.0f);
}

TEST_F(ThroughputMeterTest, TheRecentRateTakesItsWindowAndSkipsTheOldestSlotOfAWrappedRing)
{
    // 1000 bytes every 250 ms over five seconds: 32,000 bits per second.
    ThroughputMeter steady(1024);
    // Forty samples cover ten seconds, twice the window. The newest twenty hold 20000 bytes in
    // 5000 ms: 20000 * 8000 / 5000 = 32000.
    for (int i = 0; i < 40; ++i) {
        now += 250;
        steady.AddSample(1000);
    }
    EXPECT_EQ(steady.GetRecentRate(5000), 32000.0f);

    // Five samples in a ring of four: the slot to be written next holds the
    // second sample (2000), which no window counts.
    ThroughputMeter wrapped(4);
    for (std::int64_t amount : {1000, 2000, 3000, 4000, 5000}) {
        now += 1000;
        wrapped.AddSample(amount);
    }
    // The window of 60 seconds is longer than all samples together, so the skipped slot alone
    // limits the sum: 3000 + 4000 + 5000 in 3000 ms give 32000. Counting the 2000 as well would
    // give 14000 in 4000 ms, or 28000. GetRate differs here, as it sums every slot of a wrapped
    // ring.
    EXPECT_EQ(wrapped.GetRecentRate(60000), 32000.0f);
    // Full but not wrapped: every slot counts.
    ThroughputMeter full(4);
    for (std::int64_t amount : {1000, 2000, 3000, 4000}) {
        now += 1000;
        full.AddSample(amount);
    }
    // All four samples count: 10000 in 4000 ms make 20000.
    EXPECT_EQ(full.GetRecentRate(60000), 20000.0f);
}

} // namespace

// Compares the two recent rates on the same samples. The active rate starts its time at the first
// sample with an amount, so waiting before that does not lower it, while a later pause does. With
// no amount at all it is 0.
TEST_F(ThroughputMeterTest, TheActiveRateLeavesOutTheWaitBeforeTheFirstAmount)
{
    // Samples every 250 ms: idle is an empty sample, sending 250 bytes (8000 bits per second).
    const struct {
        const char* name;
        std::vector<bool> seconds; // sending in that second or not
        // Spreads the amount over all seconds. In the second row 2000 bytes, or 16000 bits, over
        // five seconds give 3200.
        float recentRate;
        // Leaves out the leading idle seconds. In the second row 16000 bits over the two sending
        // seconds give 8000; in the third, one idle second is dropped and the pause is kept, so
        // the 16000 bits are spread over three seconds.
        float activeRate;
    } cases[] = {
        {"only waiting", {false, false, false}, 0.0f, 0.0f},
        {"a wait, then sending", {false, false, false, true, true}, 3200.0f, 8000.0f},
        {"a pause between sends counts", {false, true, false, true}, 4000.0f, 16000.0f / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThroughputMeter meter(1024);
        for (bool sending : c.seconds) {
            for (int quarter = 0; quarter < 4; ++quarter) {
                now += 250;
                meter.AddSample(sending ? 250 : 0);
            }
        }
        // The window is longer than any row, so it cuts nothing off. The comparison allows for
        // rounding because 16000 / 3 has no exact float value.
        EXPECT_FLOAT_EQ(meter.GetRecentRate(60000), c.recentRate);
        EXPECT_FLOAT_EQ(meter.GetRecentActiveRate(60000), c.activeRate);
    }
}
