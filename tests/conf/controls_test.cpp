// The utility's own controls on the real toolkit: what they draw, read back
// from the X server at chosen pixels, and the events they raise.
#include "conf/app/hyper_link.h"
#include "client/desktop/launch_url.h"
#include "conf/app/progress_spinner.h"
#include "conf/app/state_gauge.h"
#include "conf/app/static_gradient.h"
#include "conf/app/transparent_static_text.h"
#include "conf/app/zet_date_picker_ctrl.h"
#include "tests/conf/conf_fixture.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Gives each test a shown frame with a white panel to put controls on. The frame is not deleted
// here: as a top-level window it goes when the base class's TearDown destroys those, and its
// children go with it.
class ControlsTest : public ConfTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it loads the branding module and installs the
        // prompter before a window is made.
        ConfTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(20, 20), wxSize(300, 200));
        // Controls lie on a panel: a frame stretches a sole child over itself.
        panel = new wxPanel(frame);
        panel->SetBackgroundColour(*wxWHITE);
        frame->Show();
    }

    // A child placed at a fixed place of the frame.
    template <typename Control>
    Control* Place(Control* control, const wxRect& area)
    {
        // Returning the control lets a test create and place it in one expression; its parent
        // window owns it.
        control->SetSize(area);
        return control;
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(ControlsTest, GradientOfThreeRowsUsesWholePercentages)
{
    auto* gradient = Place(new wxStaticGradient(panel, "banner"), wxRect(10, 10, 20, 3));
    const wxColour top(0, 0, 0), bottom(200, 100, 50);
    gradient->SetStops({0, 100}, {top, bottom});
    const wxImage image = Capture(gradient);
    // Rows 0, 1, 2 are 0 %, 33 % and 66 % of the way, each channel cut toward zero.
    EXPECT_EQ(PixelText(image, 5, 0), "0,0,0");
    // For row 1, 33 % of 200, 100 and 50 is 66, 33 and 16.5, and the last is cut to 16.
    EXPECT_EQ(PixelText(image, 5, 1), "66,33,16");
    EXPECT_EQ(PixelText(image, 5, 2), "132,66,33");
}

// Three stops enclose two segments, and four colours give each segment its own start and end: red
// to green, then green to blue. A refused call must leave both the positions and the colours of
// the last accepted one.
TEST_F(ControlsTest, GradientKeepsItsStopsWhenGivenABadShape)
{
    auto* gradient = new wxStaticGradient(panel, "banner");
    const std::vector<wxColour> four{*wxRED, *wxGREEN, *wxGREEN, *wxBLUE};
    gradient->SetStops({0, 50, 100}, four);
    ASSERT_EQ(gradient->GetPositions(), (std::vector<int>{0, 50, 100}));
    // Three colours do not make pairs for two segments, so this call is refused.
    gradient->SetStops({0, 50, 100}, {*wxRED, *wxGREEN, *wxBLUE});
    // Here the number of colours fits, and it is the first position, 10 instead of 0, that is
    // refused.
    gradient->SetStops({10, 100}, {*wxRED, *wxGREEN});
    gradient->SetStops({0}, {});
    EXPECT_EQ(gradient->GetPositions(), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(gradient->GetColours().size(), 4u);
}

// With 100 rows the row number is also the percentage: row 50 gives half of 100 and 200. The last
// row is 99 %, so it stops just short of the foreground at 99 and 198.
TEST_F(ControlsTest, GradientWithoutStopsRunsFromBackgroundToForeground)
{
    auto* gradient = Place(new wxStaticGradient(panel, "banner"), wxRect(10, 10, 20, 100));
    gradient->SetBackgroundColour(wxColour(0, 0, 0));
    gradient->SetForegroundColour(wxColour(100, 200, 0));
    const wxImage image = Capture(gradient);
    EXPECT_EQ(PixelText(image, 3, 0), "0,0,0");
    EXPECT_EQ(PixelText(image, 3, 50), "50,100,0");
    EXPECT_EQ(PixelText(image, 3, 99), "99,198,0");
}

TEST_F(ControlsTest, TransparentTextShowsTheGradientBeneathIt)
{
    auto* gradient = Place(new wxStaticGradient(panel, "banner"), wxRect(0, 0, 300, 100));
    // Both stops are the same blue, so the expected pixel does not depend on the row it is read
    // from.
    gradient->SetStops({0, 100}, {wxColour(0, 0, 200), wxColour(0, 0, 200)});
    // The text is a child of the gradient, so one capture of the gradient shows both.
    auto* text = new wxTransparentStaticText(gradient, wxID_ANY, "Hi", "text");
    text->SetForegroundColour(*wxWHITE);
    text->SetSize(wxRect(10, 10, 120, 40));
    const wxImage image = Capture(gradient);
    // Far right of the text's box holds no glyph: the banner's blue shows.
    EXPECT_EQ(PixelText(image, 10 + 110, 10 + 30), "0,0,200");
    // The glyphs are drawn in white somewhere in the text's first line.
    bool white = false;
    // The search looks for one pure white pixel and stops at the first, since the exact glyph
    // shapes depend on the font.
    for (int y = 10; y < 30 && !white; ++y)
        for (int x = 10; x < 40 && !white; ++x)
            white = PixelText(image, x, y) == "255,255,255";
    EXPECT_TRUE(white);
}

// LayoutText returns the text as it would be broken for a width, so nothing has to be drawn. The
// default style wraps, the ellipsis style shortens to one line, and the right-aligned one leaves
// the label whole even when it is too wide.
TEST_F(ControlsTest, TransparentTextLaysOutByStyle)
{
    const wxString label = "one two three four five six seven";
    auto* wrapped = new wxTransparentStaticText(panel, wxID_ANY, label, "text");
    auto* ellipsized = new wxTransparentStaticText(panel, wxID_ANY, label, "text", TransparentTextEndEllipsis);
    auto* single = new wxTransparentStaticText(panel, wxID_ANY, label, "text", wxALIGN_RIGHT);
    EXPECT_TRUE(wrapped->LayoutText(80).Contains("\n"));
    // Either the single ellipsis character or three dots will do.
    EXPECT_TRUE(ellipsized->LayoutText(80).EndsWith(wxString::FromUTF8("…")) ||
                ellipsized->LayoutText(80).EndsWith("..."));
    EXPECT_FALSE(ellipsized->LayoutText(80).Contains("\n"));
    EXPECT_EQ(single->LayoutText(80), label);
}

TEST_F(ControlsTest, GaugeDrawsItsStateColourUpToItsValue)
{
    const GaugeState states[] = {GaugeState::Normal, GaugeState::Paused, GaugeState::Error};
    std::vector<StateGauge*> gauges;
    for (int i = 0; i < 3; ++i) {
        // The gauges start at heights 10, 40 and 70 and are 20 high, so they do not touch and a
        // single capture of the panel holds the three of them.
        gauges.push_back(Place(new StateGauge(panel, wxID_ANY, 1000, wxSize(100, 20)), wxRect(10, 10 + 30 * i, 102, 20)));
        gauges.back()->SetValue(500);
        gauges.back()->SetState(states[i]);
    }
    const wxImage image = Capture(panel);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A value of 500 in 1000 fills about half of the 102 pixels. The sample 20 pixels in lies
        // in the filled part and the one 90 pixels in lies beyond it, both at mid-height.
        EXPECT_EQ(PixelText(image, 10 + 20, 10 + 30 * i + 10), ColourText(StateGauge::StateColour(states[i])));
        EXPECT_NE(PixelText(image, 10 + 90, 10 + 30 * i + 10), ColourText(StateGauge::StateColour(states[i])));
    }
    // A value above the range is held to the range: 5000 becomes 1000.
    gauges[0]->SetValue(5000);
    EXPECT_EQ(gauges[0]->GetValue(), 1000);
}

TEST_F(ControlsTest, HyperlinkClickHandledAboveOpensNothing)
{
    auto* link = Place(new wxHyperLink(panel, 103, "file:///C:/x.txt"), wxRect(10, 10, 150, 20));
    int clicks = 0;
    // The handler does not call Skip, so the click counts as handled once it reaches the panel.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { clicks += event.GetId() == 103; }, 103);
    EXPECT_EQ(ColourText(link->GetForegroundColour()), ColourText(wxColour("BLUE")));
    // The picture is dropped; the call is here to wait until the link has painted, before the
    // pointer moves onto it.
    Capture(link);
    wxUIActionSimulator mouse;
    mouse.MouseMove(link->ClientToScreen(wxPoint(5, 5)));
    // The hover colour shows that the toolkit has noticed the pointer, so the click that follows
    // lands on the link.
    ASSERT_TRUE(Pump([&] { return link->GetForegroundColour() == wxColour("RED"); }));
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return clicks == 1; }));
    EXPECT_TRUE(link->IsVisited());
    // The pointer still rests on the link, yet the visited colour takes the place of the hover
    // red.
    EXPECT_EQ(link->GetForegroundColour(), wxColour("PURPLE"));
}

// A stand-in xdg-open first on PATH that records its arguments.
class LaunchTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        bin = root.Path() + "/bin";
        std::filesystem::create_directories(bin);
        record = root.Path() + "/opened";
        // The script writes each argument in brackets on a line of its own, so an address split
        // into two arguments would show as two lines. It appends, which keeps the records of
        // several launches in one file. The temporary stream closes at the end of the statement,
        // so the script is complete before it is run.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >> " << record
                                         << "\n";
        // Without the execute permission the search along PATH would pass over the script.
        chmod((bin + "/xdg-open").c_str(), 0755);
        wxGetEnv("PATH", &path);
        // The old value stays behind the new folder because the script itself needs the system's
        // programs, and it is kept in path for TearDown to put back.
        wxSetEnv("PATH", bin + ":" + path);
    }
    void TearDown() override
    {
        wxSetEnv("PATH", path);
        ConfTest::TearDown();
    }
    std::string Opened() { return root.ReadFile("opened"); }

    std::string bin;
    std::string record;
    wxString path;
};

// A local file, bare commands, a script address and an empty string are refused, while a web
// address passes even with its scheme in capitals.
TEST_F(LaunchTest, OpensOnlyWebAndMailAddressesAsOneArgument)
{
    for (const char* refused : {"file:///C:/x.txt", "calc", "touch /tmp/x", "javascript:alert(1)", ""})
        EXPECT_FALSE(LaunchURL(refused)) << refused;
    // The space and the semicolon would end an argument or a command if a shell read the address,
    // so finding it whole inside one pair of brackets shows that it was passed as a single
    // argument.
    EXPECT_TRUE(LaunchURL("HTTPS://example.test/a b;rm -rf x"));
    EXPECT_TRUE(LaunchURL("mailto:help@example.test"));
    // The two openers run side by side: either may write first.
    ASSERT_TRUE(Pump([&] {
        // The file appears with the first launch, so its existence is tested before it is read.
        return std::filesystem::exists(record) && Opened().find("mailto") != std::string::npos &&
               Opened().find("HTTPS") != std::string::npos;
    }));
    const std::string opened = Opened();
    EXPECT_NE(opened.find("[HTTPS://example.test/a b;rm -rf x]\n"), std::string::npos) << opened;
    // The refused addresses must not have reached the opener either, besides being answered with
    // false.
    EXPECT_EQ(opened.find("file"), std::string::npos);
    EXPECT_EQ(opened.find("calc"), std::string::npos);
}

// The insert's space, "&", "=" and "/" become %20, %26, %3D and %2F, so it cannot start a
// parameter of its own in the address. The "ä" is encoded as its two UTF-8 bytes, C3 and A4.
TEST_F(ConfTest, AddressInsertsAreUrlEncoded)
{
    EXPECT_EQ(FormatBrandingAddress(1006, {wxString::FromUTF8("a b&c=d/ä")}),
              "https://support.example/?details=a%20b%26c%3Dd%2F%C3%A4");
}

TEST_F(ControlsTest, SpinnerTakesItsIntervalFromBrandingAndKeepsItsIconWithoutFrames)
{
    auto* spinner = new ProgressSpinner(panel);
    EXPECT_EQ(spinner->GetInterval(), 120);
    EXPECT_EQ(spinner->GetFrameCount(), 0u);
    spinner->Start();
    EXPECT_TRUE(spinner->IsSpinning());
    // At an interval of 120 ms this leaves room for two ticks, so the spinner is seen to run with
    // no frames to show.
    PumpFor(300ms);
    spinner->StopDone();
    EXPECT_FALSE(spinner->IsSpinning());
}

// The drop-down events are sent straight to the picker, so no calendar has to open. They carry
// wxID_ANY, so the 77 seen by the panel must come from the picker, which raises its own events in
// their place. ProcessEvent runs the handlers before it returns, and no pumping is needed.
TEST_F(ControlsTest, DatePickerReportsDropDownAndCloseUp)
{
    auto* picker = new wxZetDatePickerCtrl(panel, 77);
    std::vector<std::string> seen;
    panel->Bind(wxEVT_DATE_PICKER_DROPDOWN, [&](wxCommandEvent& event) { seen.push_back("down " + std::to_string(event.GetId())); });
    panel->Bind(wxEVT_DATE_PICKER_CLOSEUP, [&](wxCommandEvent& event) { seen.push_back("up " + std::to_string(event.GetId())); });
    for (wxEventType type : {wxEVT_COMBOBOX_DROPDOWN, wxEVT_COMBOBOX_CLOSEUP}) {
        wxCommandEvent combo(type, wxID_ANY);
        picker->GetEventHandler()->ProcessEvent(combo);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"down 77", "up 77"}));
}

} // namespace
