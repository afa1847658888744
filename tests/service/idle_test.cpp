// The last input tick: input devices drained without blocking (fakes made of
// pipes), keys and motion counted but not repeats or synchronisation; the
// reporters' 32-bit tick widened across its wrap.
#include "platform/input/input_devices.h"
#include "platform/input/last_input.h"
#include "platform/system/tick_count.h"
#include "service/idle/last_input_tick.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kWrap = std::uint64_t(1) << 32;

class IdleTest : public testing::Test {
protected:
    void SetUp() override { SetTickCount64Source([this] { return tick; }); }
    void TearDown() override
    {
        SetSharedInputTick(nullptr);
        SetTickCount64Source(nullptr);
    }

    std::uint64_t tick = 3 * kWrap + 1000;
};

void Send(int device, std::uint16_t type, std::int32_t value)
{
    input_event event{};
    event.type = type;
    event.code = type == EV_KEY ? KEY_A : 0;
    event.value = value;
    ASSERT_EQ(write(device, &event, sizeof event), ssize_t(sizeof event));
}

TEST_F(IdleTest, KeysAndMotionStampTheInputTickButRepeatsAndSynchronisationDoNot)
{
    TestRoot root;
    const std::string device = root.Posix("input/event3");
    root.WriteFile("input/keep", "");
    ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    // The test holds the writing end, so an empty device would block a read.
    const int writer = open(device.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    InputDevices devices(root.Posix("input"));
    ASSERT_EQ(devices.Rescan(), 1u) << "only event devices";
    EXPECT_FALSE(devices.Drain());

    Send(writer, EV_SYN, 0);
    Send(writer, EV_KEY, 2);
    EXPECT_FALSE(devices.Drain());
    const std::uint64_t before = GetLastInputTick64();
    Send(writer, EV_REL, 5);
    EXPECT_TRUE(devices.Drain());
    EXPECT_EQ(GetLastInputTick64(), tick);
    EXPECT_GT(GetLastInputTick64(), before);
    EXPECT_EQ(GetLastInputTick(), tick);
    close(writer);
}

TEST_F(IdleTest, TheReportersTickCountsOnlyWhenSetAndStaysRightAcrossTheWrap)
{
    // Later than any input an earlier test recorded in this process.
    tick = 4 * kWrap + 1000;
    RecordInputTick(tick - 60000);
    auto shared = std::make_shared<std::atomic<std::uint32_t>>(0);
    SetSharedInputTick(shared);
    EXPECT_EQ(GetLastInputTick(), tick - 60000) << "0: no reporter wrote";
    // Input 500 ms ago, after the 32-bit tick wrapped (its value is small).
    shared->store(std::uint32_t(tick - 500));
    EXPECT_LT(std::uint32_t(tick - 500), 2000u);
    EXPECT_EQ(GetLastInputTick(), tick - 500);
    // Input just before the wrap is older, not newer.
    EXPECT_EQ(WidenTick(0xFFFFFF00u, tick), 4 * kWrap - 256);
    EXPECT_EQ(WidenTick(5, 1000), 5u);
}

} // namespace
