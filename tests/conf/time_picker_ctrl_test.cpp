// The time-of-day picker of the options and schedule pages on the real
// toolkit, typed into with the keyboard, in the "C" locale's 24-hour form.
#include "conf/app/time_picker_ctrl.h"
#include "tests/conf/pages_fixture.h"

#include <wx/dateevt.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace {

using namespace std::chrono_literals;

class TimePickerTest : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        window = new wxFrame(nullptr, wxID_ANY, "picker", wxPoint(20, 20), wxSize(300, 100));
        picker = new TimePickerCtrl(new wxPanel(window), wxID_ANY);
        picker->Bind(wxEVT_TIME_CHANGED, [this](wxDateEvent& event) {
            changes.push_back(event.GetDate().Format("%H:%M:%S").utf8_string());
        });
        window->Show();
    }
    std::string Time()
    {
        int hour = 0, minute = 0, second = 0;
        picker->GetTime(&hour, &minute, &second);
        return wxString::Format("%02d:%02d:%02d", hour, minute, second).utf8_string();
    }

    wxFrame* window = nullptr;
    TimePickerCtrl* picker = nullptr;
    std::vector<std::string> changes;
};

TEST_F(TimePickerTest, ShowsHoursAndMinutesAndKeepsTheSecondsItWasGiven)
{
    picker->SetTime(9, 5, 30);
    EXPECT_EQ(picker->GetText(), "09:05");
    EXPECT_EQ(Time(), "09:05:30");
    picker->SetValue(wxDefaultDateTime);
    EXPECT_EQ(picker->GetText(), "00:00");
    EXPECT_TRUE(changes.empty());
}

TEST_F(TimePickerTest, DigitsTypeAFieldAndMoveOnAndArrowsStepIt)
{
    picker->SetTime(9, 5, 30);
    wxTextCtrl* text = Descendants<wxTextCtrl>(picker).at(0);
    wxUIActionSimulator keys;
    // A click before the text's first character: the hours.
    keys.MouseMove(text->GetScreenRect().GetPosition() + wxSize(3, text->GetSize().GetHeight() / 2));
    PumpFor(50ms);
    keys.MouseClick();
    ASSERT_TRUE(Pump([&] { return text->HasFocus(); }));
    for (const char key : std::string("2245"))
        keys.Char(key);
    ASSERT_TRUE(Pump([&] { return Time() == "22:45:30"; })) << Time();
    keys.Char(WXK_UP);
    ASSERT_TRUE(Pump([&] { return Time() == "22:46:30"; })) << Time();
    keys.Char(WXK_LEFT);
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(Pump([&] { return Time() == "21:46:30"; })) << Time();
    // Over midnight backwards, and a digit that cannot start an hour of two.
    picker->SetTime(0, 0, 0);
    keys.Char(WXK_DOWN);
    ASSERT_TRUE(Pump([&] { return Time() == "23:00:00"; })) << Time();
    keys.Char('7');
    keys.Char('9');
    ASSERT_TRUE(Pump([&] { return Time() == "09:00:00"; })) << Time();
    EXPECT_EQ(picker->GetText(), "09:00");
    // Letters do not reach the text.
    keys.Char('x');
    PumpFor(100ms);
    EXPECT_EQ(picker->GetText(), "09:00");
    EXPECT_EQ(changes.back(), "09:00:00");
}

} // namespace
