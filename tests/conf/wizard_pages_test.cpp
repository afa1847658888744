// Pages of the set-up wizard reached directly inside a modal run: the
// bandwidth test against the service's reports, the speed page's estimate,
// and the key page's questions and key file.
#include "client/pipe/config_pipe_client.h"
#include "client/settings/cache_accessors.h"
#include "conf/app/config_wizard.h"
#include "conf/app/passphrase_field.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "conf/model/selected_files.h"
#include "conf/wizard/bandwidth_test_page.h"
#include "conf/wizard/encryption_key_page.h"
#include "conf/wizard/login_wizard_page.h"
#include "conf/wizard/speed_slider_page.h"
#include "conf/wizard/wizard_banner.h"
#include "platform/system/tick_count.h"
#include "runtime/pipe/status_model.h"
#include "runtime/settings/process_section.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/wizard_fixture.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

using WizardPagesTest = WizardFixture;

// A test that stops the clock gives the real one back at its end.
struct RealClockAgain {
    ~RealClockAgain() { SetTickCountSource({}); }
};

TEST_F(WizardPagesTest, BandwidthTestStoresTheMeasuredRateAndShowsTheEstimateFrom131072)
{
    const struct {
        const wchar_t* bandwidth; // already read by the utility, else none
        std::string rate;
        bool heading;
        std::string estimate;
    } cases[] = {
        // No samples: the meter's rate 0 is stored and sent.
        {nullptr, "0.0 t1159/s", false, "t1199"},
        {L"131071", "128.0 t1160/s", false, "t1199"},
        {L"131072", "128.0 t1160/s", true, "t1200[1000 t1154|6.9 t1155]"},
    };
    StartService(1);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rate);
        DeleteSettingsSections();
        if (test.bandwidth) {
            SetCache(L"bandwidth", test.bandwidth);
            // Read once, the figure stays this process's whatever the test measures.
            GetBandwidth();
        }
        const size_t sentBefore = service.Details().size();
        driver.Run([&](ConfigWizard& wizard) {
            BandwidthTestPage* page = wizard.GetBandwidthTestPage();
            wizard.ShowPage(page, true);
            EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
            Click(page->GetStartStopButton());
            ASSERT_TRUE(Pump([&] { return service.Details().size() > sentBefore; }));
            EXPECT_EQ(service.Details().back(), "plain 72 0 0");
            service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, std::int64_t(1000)));
            service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
            ASSERT_TRUE(Pump([&] { return page->IsResultShown(); }));
            EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
            EXPECT_EQ(page->GetRateText()->GetLabel(), test.rate);
            EXPECT_EQ(page->GetEstimateHeading()->IsShown(), test.heading);
            wxString estimate = page->GetEstimateText()->GetLabel();
            estimate.Replace("\n", " ");
            EXPECT_EQ(estimate, test.estimate);
            EXPECT_EQ(wizard.GetBanner()->GetTitle(), "t1197");
        });
        ASSERT_TRUE(Pump([&] { return service.Details().size() >= sentBefore + 2; }));
        EXPECT_EQ(service.Details()[sentBefore + 1], "plain 75 0 0");
        DestroyTopLevelWindows();
    }
}

// A day around the clock at the rate (bits per second) is rate / 8 * 86400
// bytes, three twelfths of them parity; a week is seven such days.
TEST(UploadEstimateTest, FollowsTheRateBoundedByTheSpeedCap)
{
    const struct {
        std::int64_t bandwidth, speedCap, day;
    } cases[] = {
        {1048576, -1, 8493465600},
        {1048576, 100000, 810000000},
        {100000, 1048576, 810000000},
        // The measured rate of the report: a week was below seven days.
        {7600000000, -1, 61560000000000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bandwidth);
        const UploadEstimate estimate = EstimateUpload(test.bandwidth, test.speedCap);
        EXPECT_EQ(estimate.first, test.day);
        EXPECT_EQ(estimate.second, 7 * test.day);
    }
}

TEST_F(WizardPagesTest, BandwidthTestSentLongBeforeItsEndStoresTheWholeTestsRate)
{
    std::atomic<DWORD> now{0};
    const RealClockAgain realClockAgain;
    // The bandwidth-test meter's time and bytes as the utility holds them.
    const auto metered = [](std::int64_t* amount) {
        std::uint64_t milliseconds = 0;
        GetConfigurationApp().GetPipeThread()->GetStatusModel().Read([&](const StatusModel& model) {
            return model.GetBandwidthTestMeter().GetRate(&milliseconds, amount);
        });
        return milliseconds;
    };
    StartService(1);
    DeleteSettingsSections();
    const size_t sentBefore = service.Details().size();
    driver.Run([&](ConfigWizard& wizard) {
        BandwidthTestPage* page = wizard.GetBandwidthTestPage();
        wizard.ShowPage(page, true);
        Click(page->GetStartStopButton());
        ASSERT_TRUE(Pump([&] { return service.Details().size() > sentBefore; }));
        // The clock stands still from here, once the pipe no longer needs it
        // to retry its connection.
        now = GetTickCount();
        SetTickCountSource([&now] { return now.load(); });
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, std::int64_t(1000000)));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestProgress, std::int64_t(1000000)));
        std::int64_t amount = 0;
        ASSERT_TRUE(Pump([&] { return metered(&amount) == 0 && amount == 1000000; }));
        // The server answers 10 s after the last byte: the page's timer
        // keeps the meter's time with empty samples meanwhile.
        now += 10000;
        ASSERT_TRUE(Pump([&] { return metered(&amount) >= 10000; }));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
        ASSERT_TRUE(Pump([&] { return page->IsResultShown(); }));
        // 1,000,000 bytes in 10 s, not the 0 of the last 5 s.
        EXPECT_EQ(GetBandwidth(), 800000);
    });
}

TEST_F(WizardPagesTest, BandwidthTestWhoseEventsComeWithinOneTickStoresTheRateSinceTheClick)
{
    std::atomic<DWORD> now{0};
    const RealClockAgain realClockAgain;
    StartService(1);
    DeleteSettingsSections();
    const size_t sentBefore = service.Details().size();
    driver.Run([&](ConfigWizard& wizard) {
        BandwidthTestPage* page = wizard.GetBandwidthTestPage();
        wizard.ShowPage(page, true);
        const DWORD beforeClick = GetTickCount();
        Click(page->GetStartStopButton());
        ASSERT_TRUE(Pump([&] { return service.Details().size() > sentBefore; }));
        // A fast link: the whole test 2 s after the click, every event of it
        // within one tick.
        now = GetTickCount() + 2000;
        SetTickCountSource([&now] { return now.load(); });
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, std::int64_t(1000000)));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestProgress, std::int64_t(1000000)));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
        ASSERT_TRUE(Pump([&] { return page->IsResultShown(); }));
        // 1,000,000 bytes in the time since the click, not 0.
        EXPECT_LE(GetBandwidth(), 4000000);
        EXPECT_GE(GetBandwidth(), std::int64_t(8000000000.0 / double(now - beforeClick)));
    });
}

TEST_F(WizardPagesTest, SpeedPageEstimatesAndStoresTheFirstBackupsLength)
{
    driver.Run([&](ConfigWizard& wizard) {
        SplashScreen* splash = wizard.GetSplashScreen();
        splash->StartLoader();
        ASSERT_TRUE(Pump([&] { return splash->GetSelectedFiles() != nullptr; }));
        splash->GetSelectedFiles()->GetCalculator().AddTotals(1, 9437184);
        SpeedSliderPage* page = wizard.GetSpeedPage();
        wizard.ShowPage(page, true);
        // The stored share (100 by default) and the default bandwidth of 1048576 without a cap below it.
        EXPECT_EQ(page->GetSlider()->GetValue(), 100);
        EXPECT_EQ(page->GetValuesText()->GetLabel(), "9.0 t1154\r\n1\r\nt1261[5 t1169]");
    });
    EXPECT_EQ(GetCacheSection().GetString(L"initialbackupestimate", L""), "128");
    EXPECT_EQ(EstimateInitialBackupSeconds(9437184, 1048576, -1, 100), 128);
    // A cap below the bandwidth counts; a rate of 0 is taken as 262144.
    EXPECT_EQ(EstimateInitialBackupSeconds(9437184, 1048576, 524288, 100), 256);
    EXPECT_EQ(EstimateInitialBackupSeconds(9437184, 0, -1, 100), 384);
}

TEST_F(WizardPagesTest, KeyPageAsksForConfirmationOnceAndSavesTheKeyFileForItsOwner)
{
    StartService(std::int32_t(0x80000000));
    const std::string keyPath = root.Path() + "/secret.key";
    // An older file of that name, readable by everyone, is replaced.
    std::ofstream(keyPath) << "old";
    chmod(keyPath.c_str(), 0644);
    driver.OnDialog([&](wxDialog& dialog) {
        if (auto* file = dynamic_cast<wxFileDialog*>(&dialog)) {
            file->SetPath(keyPath);
            // The toolkit's chooser takes the name up in its own time.
            Pump([&] { return file->GetPath() == keyPath; }, std::chrono::seconds(5));
        }
    });
    // Key missing (OK); no file (No), confirm (Yes); then a file (Yes, OK);
    // then nothing; then a new pass phrase: no file (No).
    driver.Answer({wxID_OK, wxID_NO, wxID_YES, wxID_YES, wxID_OK, wxID_NO});
    std::vector<std::string> afterEachNext;
    driver.Run([&](ConfigWizard& wizard) {
        EncryptionKeyPage* page = wizard.GetEncryptionKeyPage();
        EXPECT_TRUE(page->GetPassphraseField()->IsMasked());
        ASSERT_TRUE(LogIn(wizard));
        ASSERT_EQ(wizard.GetCurrentPage(), page);
        const auto nextAndBack = [&](const wxString& passphrase) {
            page->GetPassphraseField()->SetValue(passphrase);
            const size_t asked = driver.Prompts().size();
            ASSERT_TRUE(Next(wizard));
            std::string prompts;
            for (size_t i = asked; i < driver.Prompts().size(); ++i)
                prompts += driver.Prompts()[i].substr(0, driver.Prompts()[i].find('|')) + ";";
            afterEachNext.push_back(prompts);
            ASSERT_TRUE(Back(wizard));
            ASSERT_EQ(wizard.GetCurrentPage(), page);
        };
        nextAndBack("secret");
        nextAndBack("secret");
        nextAndBack("secret");
        nextAndBack("other");
    });
    EXPECT_EQ(afterEachNext, (std::vector<std::string>{"message t1213;message t1221;",
                                                      "message t1213;dialog wxFileDialog;", "",
                                                      "message t1213;"}));
    // The key of "secret" in a file made anew for its owner alone.
    struct stat file {};
    ASSERT_EQ(stat(keyPath.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(root.ReadFile("secret.key"), std::string("s\0e\0c\0r\0e\0t\0", 12));
}

TEST_F(WizardPagesTest, KeyPageStaysWithTheReasonWhenThePassPhraseIsEmptyOrTheKeyCannotBeSaved)
{
    StartService(std::int32_t(0x80000000));
    // A file that nobody, root included, may replace.
    const std::string keyPath = "/proc/version";
    driver.OnDialog([&](wxDialog& dialog) {
        if (auto* file = dynamic_cast<wxFileDialog*>(&dialog)) {
            EXPECT_EQ(file->GetMessage(), "t1213");
            file->SetPath(keyPath);
            Pump([&] { return file->GetPath() == keyPath; }, std::chrono::seconds(5));
        }
    });
    // Key missing (OK); empty (OK); a file (Yes, OK), not saved (OK);
    // then no file (No) and the confirmation (Yes).
    driver.Answer({wxID_OK, wxID_OK, wxID_YES, wxID_OK, wxID_OK, wxID_NO, wxID_YES});
    driver.Run([&](ConfigWizard& wizard) {
        EncryptionKeyPage* page = wizard.GetEncryptionKeyPage();
        ASSERT_TRUE(LogIn(wizard));
        ASSERT_EQ(wizard.GetCurrentPage(), page);
        const auto pressNext = [&](size_t prompts) {
            const size_t before = driver.Prompts().size();
            EXPECT_TRUE(Click(wizard.GetNextButton()));
            EXPECT_TRUE(Pump([&] { return driver.Prompts().size() >= before + prompts; }));
            return std::vector<std::string>(driver.Prompts().begin() + long(before), driver.Prompts().end());
        };
        EXPECT_EQ(pressNext(1), std::vector<std::string>{"message t1211|t1212"});
        EXPECT_EQ(wizard.GetCurrentPage(), page);

        page->GetPassphraseField()->SetValue("secret");
        const std::vector<std::string> saving = pressNext(3);
        ASSERT_EQ(saving.size(), 3u);
        EXPECT_EQ(saving[1].rfind("dialog wxFileDialog|", 0), 0u);
        std::string told = saving[2];
        told.erase(std::remove(told.begin(), told.end(), '\n'), told.end());
        EXPECT_EQ(told, "message t1213|t1860[" + keyPath + "]");
        EXPECT_EQ(wizard.GetCurrentPage(), page);

        // The save is offered again; declined, the wizard goes on.
        ASSERT_TRUE(Next(wizard));
        EXPECT_NE(wizard.GetCurrentPage(), page);
    });
}

TEST_F(WizardPagesTest, TheLogInPagesUserNameFieldHasItsLabelAboveIt)
{
    driver.Run([&](ConfigWizard& wizard) {
        LoginWizardPage* page = wizard.GetLoginPage();
        wxWindow* label = FindLabelled(page, "t1376");
        ASSERT_NE(label, nullptr);
        const wxRect field = page->GetUserNameField()->GetRect();
        EXPECT_LE(label->GetRect().GetBottom(), field.GetTop());
        EXPECT_EQ(label->GetRect().GetLeft(), field.GetLeft());
    });
}

} // namespace
