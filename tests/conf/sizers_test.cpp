// The utility's sizers and text helpers with the pinned test font.
#include "conf/app/overlapping_sizer.h"
#include "conf/app/static_gradient.h"
#include "conf/app/string_wrapper.h"
#include "conf/app/throttle_level.h"
#include "conf/app/wrapping_sizer.h"
#include "tests/conf/conf_fixture.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A rate equal to a step gives that step's plain level. Any other positive rate gives the level of
// the step below it with the top bit set: 1000000 lies between 786432 (7) and 1048576 (8), so
// 0x80000007. Below the first step that leaves 0x80000000, distinct from the plain 0 for rate 0;
// past the last step the level stays at 8 with the bit set, and -1 has its own level, 9.
TEST(ThrottleLevelTest, StepsAndRatesBetweenThem)
{
    const struct {
        std::int32_t rate;
        std::uint32_t level;
    } table[] = {
        {0, 0},           {-1, 9},          {32768, 1},       {65536, 2},         {131072, 3},
        {262144, 4},      {393216, 5},      {524288, 6},      {786432, 7},        {1048576, 8},
        {1, 0x80000000},  {32767, 0x80000000}, {32769, 0x80000001}, {65537, 0x80000002},
        {1000000, 0x80000007}, {1048577, 0x80000008}, {0x7FFFFFFF, 0x80000008},
    };
    for (const auto& row : table)
        EXPECT_EQ(ThrottleLevelFromRate(row.rate), row.level) << row.rate;
}

class SizersTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "sizers", wxPoint(20, 20), wxSize(600, 300));
        panel = new wxPanel(frame);
        frame->Show();
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(SizersTest, WrapTextBreaksOnWordsToTheWidth)
{
    const wxString text = "alpha beta gamma delta epsilon";
    EXPECT_EQ(WrapText(panel, text, 2000), text);
    // Measured with the panel's own font, so the width holds three words plus two spare pixels,
    // too few for a fourth.
    const wxString wrapped = WrapText(panel, text, panel->GetTextExtent("alpha beta gamma").GetWidth() + 2);
    EXPECT_EQ(wrapped, "alpha beta gamma\ndelta epsilon");
    // A word longer than the width stays whole.
    EXPECT_EQ(WrapText(panel, "incomprehensibilities", 10), "incomprehensibilities");
}

TEST_F(SizersTest, CentredLabelIsCentredUntilItMustWrap)
{
    const wxString label = "a centred label that wraps when narrow";
    auto* text = new wxStaticText(panel, wxID_ANY, label);
    auto* wrapping = new wxWrappingSizer(text, wxALIGN_CENTRE_HORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(wrapping, 0, wxEXPAND);
    panel->SetSizer(column);

    const int full = text->GetTextExtent(label).GetWidth();
    // With 200 pixels to spare, centring leaves about 100 on the left, well over the 50 asked for
    // below.
    panel->SetSize(full + 200, 200);
    panel->Layout();
    EXPECT_EQ(text->GetLabel(), label);
    EXPECT_GT(text->GetPosition().x, 50);

    // Half the label's width cannot hold it on one line, so it must break, and the wrapped text
    // then starts at the left edge.
    panel->SetSize(full / 2, 200);
    panel->Layout();
    const int lines = int(text->GetLabel().Freq('\n')) + 1;
    EXPECT_GE(lines, 2);
    EXPECT_EQ(text->GetPosition().x, 0);
    // The control's label now holds line breaks; the sizer keeps the unbroken text apart from it.
    EXPECT_EQ(wrapping->GetFullLabel(), label);

    // Narrower still: more lines, and the parent lays itself out again.
    // The handler outlives the test's frame (the panel goes in TearDown).
    auto laidOut = std::make_shared<bool>(false);
    // The flag is captured as a shared pointer by value, so a late size event still writes to live
    // memory after the test body has returned.
    panel->Bind(wxEVT_SIZE, [laidOut](wxSizeEvent& event) {
        *laidOut = true;
        // Without Skip the event would stop here and the panel's own size handling would not run.
        event.Skip();
    });
    panel->SetSize(full / 4, 200);
    panel->Layout();
    EXPECT_GT(int(text->GetLabel().Freq('\n')) + 1, lines);
    EXPECT_TRUE(Pump([&] { return *laidOut; }, 5s));
    EXPECT_GE(wrapping->CalcMin().GetHeight(), text->GetCharHeight() * 2);
}

TEST_F(SizersTest, SetLabelWrapsToThePresentWidth)
{
    auto* text = new wxStaticText(panel, wxID_ANY, "short");
    auto* wrapping = new wxWrappingSizer(text, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(wrapping, 0, wxEXPAND);
    panel->SetSizer(column);
    panel->SetSize(text->GetTextExtent("alpha beta").GetWidth() + 2, 200);
    // This layout has to come before SetLabel: it gives the sizer the width that the new label is
    // wrapped to, with no second Layout call.
    panel->Layout();
    wrapping->SetLabel("alpha beta gamma");
    EXPECT_EQ(text->GetLabel(), "alpha beta\ngamma");
}

TEST_F(SizersTest, OverlappingSizerLaysTextOverTheGradient)
{
    auto* gradient = new wxStaticGradient(panel, "banner");
    auto* text = new wxStaticText(panel, wxID_ANY, "over the banner");
    auto* overlapping = new wxOverlappingSizer(wxVERTICAL);
    overlapping->Add(gradient, 1, wxEXPAND);
    overlapping->Add(text, 0, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(overlapping, 1, wxEXPAND);
    panel->SetSizer(column);
    panel->SetSize(400, 80);
    panel->Layout();
    EXPECT_EQ(gradient->GetRect(), wxRect(0, 0, 400, 80));
    EXPECT_EQ(text->GetPosition(), wxPoint(0, 0));
    // The text has proportion 0 yet spans the full 400 pixels, because wxEXPAND stretches it
    // across the sizer.
    EXPECT_EQ(text->GetSize().GetWidth(), 400);
    const wxSize minimum = overlapping->CalcMin();
    EXPECT_EQ(minimum.GetWidth(), std::max(gradient->GetEffectiveMinSize().GetWidth(), text->GetEffectiveMinSize().GetWidth()));
}

TEST_F(SizersTest, HorizontalOverlappingSharesByProportion)
{
    auto* a = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(30, 10));
    auto* b = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(20, 10));
    a->SetMinSize(wxSize(30, 10));
    b->SetMinSize(wxSize(20, 10));
    auto* overlapping = new wxOverlappingSizer(wxHORIZONTAL);
    overlapping->Add(a, 2, wxALIGN_CENTRE_VERTICAL);
    overlapping->Add(b, 1, wxALIGN_BOTTOM);
    // P = 2; needs ceil(2*30/2) = 30 and ceil(2*20/1) = 40: N = 40, widths 40 and 20.
    EXPECT_EQ(overlapping->CalcMin(), wxSize(40, 10));
    // The largest proportion, 2, takes the whole 100 pixels and proportion 1 takes half, 50. Both
    // start at x = 5, since the items overlap instead of following one another. In a height of 50,
    // a 10-pixel item is centred at offset 20 and bottom-aligned at offset 40.
    overlapping->SetDimension(wxPoint(5, 5), wxSize(100, 50));
    EXPECT_EQ(a->GetRect(), wxRect(5, 5 + 20, 100, 10));
    EXPECT_EQ(b->GetRect(), wxRect(5, 5 + 40, 50, 10));
    // This sizer was never set on a window, so nothing else deletes it; the two panels belong to
    // their parent and stay.
    delete overlapping;
}

} // namespace
