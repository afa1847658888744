// The throttle window of the options page: the option "throttle" read into
// its controls and built from them.
#include "conf/panels/options_panel.h"

#include "client/settings/option_accessors.h"
#include "client/text/size_formatting.h"
#include "conf/app/throttle_level.h"
#include "conf/app/time_picker_ctrl.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/upload_rate.h"
#include "runtime/text/split_string.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

constexpr int SecondsPerDay = 86400;
const wxString NoLimit = wxS("0:86400:-1");
constexpr int DefaultStep = 4;

// A count of seconds from midnight as a time of day (86400 is midnight).
void ShowSecondsOfDay(TimePickerCtrl& picker, int seconds)
{
    const int ofDay = (seconds % SecondsPerDay + SecondsPerDay) % SecondsPerDay;
    picker.SetTime(ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
}

int SecondsOfDay(const TimePickerCtrl& picker)
{
    int hour = 0, minute = 0, second = 0;
    picker.GetTime(&hour, &minute, &second);
    return hour * 3600 + minute * 60 + second;
}

} // namespace

bool OptionsPanel::MayChangeThrottle() const
{
    return !IsThrottleForced() && !IsThrottleReadOnly();
}

void OptionsPanel::UpdateThrottleGroup()
{
    EnableThrottleControls(throttleBox->Get3StateValue() == wxCHK_CHECKED && MayChangeThrottle());
}

void OptionsPanel::EnableThrottleControls(bool enable)
{
    for (wxWindow* control : std::initializer_list<wxWindow*>{throttleGroup, rateSlider, rateLabel, allDayRadio, betweenRadio})
        control->Enable(enable);
    EnableTimeControls(enable && betweenRadio->GetValue());
}

void OptionsPanel::EnableTimeControls(bool enable)
{
    for (wxWindow* control : std::initializer_list<wxWindow*>{fromLabel, fromPicker, toLabel, toPicker})
        control->Enable(enable);
}

void OptionsPanel::ShowRateStep(int step)
{
    rateSlider->SetValue(step);
    rateLabel->SetLabel(step == 0 ? wxString(LoadBrandingText(TextId::Paused)) : FormatByteRate(GetThrottleRate(step)));
}

void OptionsPanel::OnScroll(wxScrollEvent& event)
{
    if (event.GetId() != 0)
        return;
    // The label follows the thumb while it is dragged.
    const int step = event.GetPosition();
    rateLabel->SetLabel(step == 0 ? wxString(LoadBrandingText(TextId::Paused)) : FormatByteRate(GetThrottleRate(step)));
}

void OptionsPanel::OnRadioButton(wxCommandEvent& event)
{
    EnableTimeControls(event.GetId() == betweenRadio->GetId());
}

void OptionsPanel::KeepThrottleText(const wxString& text)
{
    throttleBox->Set3StateValue(wxCHK_UNDETERMINED);
    keptThrottleText = text;
    EnableThrottleControls(false);
}

bool OptionsPanel::ShowThrottleLine(int lineNumber, int start, int end, int rate, int firstRate, int previousEnd)
{
    // Only the three lines of a window over midnight follow a first.
    if (lineNumber == 2 && (start != previousEnd || rate != -1))
        return false;
    if (lineNumber == 3 && (start != previousEnd || end != SecondsPerDay || rate != firstRate))
        return false;
    const std::uint32_t step = ThrottleLevelFromRate(rate);
    if (step & ThrottleLevelBetweenSteps) {
        ShowRateStep(int(step & ~ThrottleLevelBetweenSteps));
        return false;
    }
    // No limit shows as the highest step, where the user is likely to start.
    ShowRateStep(step == 9 ? 8 : int(step));
    if (lineNumber == 3)
        return true;
    if (start == 0 && end == SecondsPerDay) {
        allDayRadio->SetValue(true);
        throttleBox->Set3StateValue(rate == -1 ? wxCHK_UNCHECKED : wxCHK_CHECKED);
        UpdateThrottleGroup();
        return true;
    }
    throttleBox->Set3StateValue(wxCHK_CHECKED);
    betweenRadio->SetValue(true);
    UpdateThrottleGroup();
    // The second line is the unlimited gap of a window over midnight.
    ShowSecondsOfDay(*fromPicker, lineNumber == 2 ? end : start);
    ShowSecondsOfDay(*toPicker, lineNumber == 2 ? start : end);
    return true;
}

void OptionsPanel::LoadThrottleText()
{
    throttleBox->Set3StateValue(wxCHK_UNCHECKED);
    EnableThrottleControls(false);
    keptThrottleText.clear();
    const wxString stored = GetThrottle();
    int lineNumber = 0;
    int start = 0, end = SecondsPerDay, rate = -1, firstRate = -1;
    for (const wxString& line : SplitString(stored, L'\n', 0)) {
        if (line.empty())
            continue;
        ++lineNumber;
        // A third line completes the window over midnight; no form has more.
        if (lineNumber == 4 || (lineNumber == 2 && start != 0)) {
            KeepThrottleText(stored);
            return;
        }
        const int previousEnd = end;
        // A line that is no window ends the reading: the lines before stand.
        if (!ReadThrottleLine(line, start, end, rate))
            break;
        if (lineNumber == 1)
            firstRate = rate;
        if (!ShowThrottleLine(lineNumber, start, end, rate, firstRate, previousEnd)) {
            KeepThrottleText(stored);
            return;
        }
    }
    // Controls that would write another limit (a window ending before it
    // starts, a time outside the day, an unlimited window) leave it alone.
    if (!HaveSameThrottleLimits(stored, BuildThrottleText())) {
        KeepThrottleText(stored);
        return;
    }
    if (throttleBox->Get3StateValue() == wxCHK_UNCHECKED && MayChangeThrottle()) {
        // What the user sees on turning the limit on.
        betweenRadio->SetValue(true);
        ShowSecondsOfDay(*fromPicker, 9 * 3600);
        ShowSecondsOfDay(*toPicker, 17 * 3600);
        ShowRateStep(DefaultStep);
    }
}

wxString OptionsPanel::BuildThrottleText() const
{
    switch (throttleBox->Get3StateValue()) {
    case wxCHK_UNDETERMINED:
        return keptThrottleText;
    case wxCHK_UNCHECKED:
        return NoLimit;
    case wxCHK_CHECKED:
        break;
    }
    const int rate = GetThrottleRate(rateSlider->GetValue());
    if (allDayRadio->GetValue() || fromPicker->GetValue() == toPicker->GetValue())
        return wxString::Format("0:86400:%d", rate);
    const int start = SecondsOfDay(*fromPicker);
    int end = SecondsOfDay(*toPicker);
    if (end == 0)
        end = SecondsPerDay;
    if (start < end)
        return wxString::Format("%d:%d:%d", start, end, rate);
    return wxString::Format("0:%d:%d\n%d:%d:-1\n%d:86400:%d", end, rate, end, start, start, rate);
}
