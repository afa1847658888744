/*
 * Shows a time of day as text whose fields are changed by the spin button, the arrow keys and
 * typed digits. The constructor splits the locale's format into parts; ShowValue formats them in
 * turn and records where each field lies, and current is an index into those ranges. Step,
 * TypeDigit and the A and P keys work out a new time and pass it to ChangeTo, which shows it and
 * sends the event, while SetTime shows it without one.
 */
#include "conf/app/time_picker_ctrl.h"

#include "client/text/locale_pictures.h"

#include <wx/dateevt.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// A date on which no clock changes: every time of day exists once.
constexpr int FixedYear = 2001;

wxDateTime OnFixedDate(int hour, int minute, int second)
{
    return wxDateTime(1, wxDateTime::Jan, FixedYear, wxDateTime::wxDateTime_t(hour), wxDateTime::wxDateTime_t(minute),
                      wxDateTime::wxDateTime_t(second));
}

} // namespace

TimePickerCtrl::TimePickerCtrl(wxWindow* parent, wxWindowID id, const wxDateTime& time)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, wxS("datectrl"))
{
    const wxString format = GetLocaleTimeFormat();
    wxString literal;
    const auto flushLiteral = [&] {
        if (!literal.empty())
            parts.push_back({literal, false, Field::Hour});
        literal.clear();
    };
    // "%I:%M %p" becomes the parts "%I", ":", "%M", " " and "%p" and sets twelveHour. "%%" and a
    // lone "%" at the end count as literal text.
    for (size_t index = 0; index < format.length(); ++index) {
        if (format[index] != L'%' || index + 1 == format.length()) {
            literal += format[index];
            continue;
        }
        const wxUniChar conversion = format[++index];
        if (conversion == L'%') {
            literal += L'%';
            continue;
        }
        flushLiteral();
        const wxString one = wxString(L'%') + conversion;
        // Conversions other than these four are displayed but are no fields, so the user cannot
        // select or change them.
        if (conversion == L'H' || conversion == L'I')
            parts.push_back({one, true, Field::Hour});
        else if (conversion == L'M')
            parts.push_back({one, true, Field::Minute});
        else if (conversion == L'p')
            parts.push_back({one, true, Field::Designator});
        else
            parts.push_back({one, false, Field::Hour});
        twelveHour = twelveHour || conversion == L'I';
    }
    flushLiteral();
    const bool hasHours = std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.isField; });
    if (!hasHours) {
        // A format without the fields a time needs: the 24-hour clock.
        parts = {{wxS("%H"), true, Field::Hour}, {wxS(":"), false, Field::Hour}, {wxS("%M"), true, Field::Minute}};
        twelveHour = false;
    }

    text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    // Nothing is typed into the text itself: keys change the fields.
    text->SetCursor(wxCursor(wxCURSOR_ARROW));
    // The button's own position is never read. Wrapping keeps it from stopping at an end of its
    // range, where its clicks would bring no more events.
    spin = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_WRAP);
    value = OnFixedDate(0, 0, 0);
    // Needs the text control to exist, because ShowValue writes into it.
    SetValue(time);
    const wxSize widest = text->GetSizeFromTextSize(text->GetTextExtent(OnFixedDate(23, 58, 0).Format(
        twelveHour ? wxS("%I:%M %p") : wxS("%H:%M")) + wxS("MM")));
    text->SetMinSize(widest);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(text, 1, wxALIGN_CENTRE_VERTICAL);
    row->Add(spin, 0, wxEXPAND | wxLEFT, 2);
    SetSizerAndFit(row);

    text->Bind(wxEVT_KEY_DOWN, &TimePickerCtrl::OnKeyDown, this);
    text->Bind(wxEVT_LEFT_UP, &TimePickerCtrl::OnClick, this);
    text->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        // Deferred, so that the selection is set after the control's own focus handling, which may
        // place its own.
        CallAfter(&TimePickerCtrl::HighlightField);
    });
    spin->Bind(wxEVT_SPIN_UP, &TimePickerCtrl::OnSpin, this);
    spin->Bind(wxEVT_SPIN_DOWN, &TimePickerCtrl::OnSpin, this);
}

void TimePickerCtrl::SetValue(const wxDateTime& time)
{
    if (time.IsValid())
        SetTime(time.GetHour(), time.GetMinute(), time.GetSecond());
    else
        SetTime(0, 0, 0);
}

void TimePickerCtrl::SetTime(int hour, int minute, int second)
{
    value = OnFixedDate(hour, minute, second);
    // A digit typed before the change must not combine with one typed after it.
    pendingDigit = -1;
    ShowValue();
}

void TimePickerCtrl::GetTime(int* hour, int* minute, int* second) const
{
    if (hour)
        *hour = value.GetHour();
    if (minute)
        *minute = value.GetMinute();
    if (second)
        *second = value.GetSecond();
}

wxString TimePickerCtrl::GetText() const
{
    return text->GetValue();
}

void TimePickerCtrl::ShowValue()
{
    wxString shown;
    ranges.clear();
    for (const Part& part : parts) {
        const wxString piece = part.isField || part.format.StartsWith(wxS("%")) ? value.Format(part.format) : part.format;
        // With "%H:%M" at 09:05 the ranges are 0 to 2 and 3 to 5, the end being the position after
        // the last character.
        if (part.isField)
            ranges.push_back({part.field, long(shown.length()), long(shown.length() + piece.length())});
        shown += piece;
    }
    if (current >= ranges.size())
        current = 0;
    // ChangeValue, unlike SetValue, sends no text event.
    text->ChangeValue(shown);
    if (text->HasFocus())
        HighlightField();
}

void TimePickerCtrl::HighlightField()
{
    if (const FieldRange* range = CurrentRange())
        text->SetSelection(range->from, range->to);
}

const TimePickerCtrl::FieldRange* TimePickerCtrl::CurrentRange() const
{
    return current < ranges.size() ? &ranges[current] : nullptr;
}

void TimePickerCtrl::ChangeTo(const wxDateTime& time)
{
    value = time;
    ShowValue();
    wxDateEvent event(this, value, wxEVT_TIME_CHANGED);
    ProcessWindowEvent(event);
}

void TimePickerCtrl::Step(int direction)
{
    const FieldRange* range = CurrentRange();
    if (!range)
        return;
    pendingDigit = -1;
    int hour = value.GetHour();
    int minute = value.GetMinute();
    switch (range->field) {
    case Field::Hour:
        // Adding 24 keeps the operand from going negative: 0 stepped down gives 23. Minutes wrap
        // likewise and leave the hour alone, so 10:59 stepped up becomes 10:00.
        hour = (hour + 24 + direction) % 24;
        break;
    case Field::Minute:
        minute = (minute + 60 + direction) % 60;
        break;
    case Field::Designator:
        // Twelve hours either way is the same move, so direction does not matter here.
        hour = (hour + 12) % 24;
        break;
    }
    ChangeTo(OnFixedDate(hour, minute, value.GetSecond()));
}

void TimePickerCtrl::TypeDigit(int digit)
{
    const FieldRange* range = CurrentRange();
    if (!range || range->field == Field::Designator)
        return;
    const bool hourField = range->field == Field::Hour;
    const int lowest = hourField && twelveHour ? 1 : 0;
    const int highest = hourField ? (twelveHour ? 12 : 23) : 59;
    int typed = digit;
    bool complete = false;
    // Two digits combine only if they fit the field. On the 24-hour clock "1" then "5" gives 15,
    // but "2" then "5" gives hour 2 and then hour 5, since 25 is too high; that 5 becomes the new
    // pending digit.
    if (pendingDigit >= 0 && pendingDigit * 10 + digit <= highest) {
        typed = pendingDigit * 10 + digit;
        complete = true;
    }
    pendingDigit = complete ? -1 : digit;
    // On the 12-hour clock a first 0 only waits in pendingDigit: "0" then "7" gives 7.
    if (typed < lowest)
        return;
    int hour = value.GetHour();
    int minute = value.GetMinute();
    // A typed 12-hour value keeps the current half of the day: at 15:00, typing 4 gives 4 + 12 =
    // 16, and 12 gives 12 % 12 + 12 = 12, which is noon.
    if (!hourField)
        minute = typed;
    else if (twelveHour)
        hour = typed % 12 + (hour >= 12 ? 12 : 0);
    else
        hour = typed;
    // Moved before ChangeTo, so that the redraw already highlights the next field.
    if (complete && current + 1 < ranges.size())
        ++current;
    ChangeTo(OnFixedDate(hour, minute, value.GetSecond()));
}

void TimePickerCtrl::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const FieldRange* range = CurrentRange();
    if (key >= '0' && key <= '9') {
        TypeDigit(key - '0');
    } else if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9) {
        TypeDigit(key - WXK_NUMPAD0);
    } else if (key == WXK_UP || key == WXK_DOWN) {
        Step(key == WXK_UP ? 1 : -1);
    } else if ((key == WXK_LEFT || key == WXK_RIGHT) && !ranges.empty()) {
        // Adding size - 1 is one step left without going below zero: with three fields, left from
        // 0 gives (0 + 3 + 2) % 3 = 2.
        current = (current + ranges.size() + (key == WXK_RIGHT ? 1 : ranges.size() - 1)) % ranges.size();
        pendingDigit = -1;
        HighlightField();
    } else if ((key == 'A' || key == 'P') && range && range->field == Field::Designator) {
        // Key-down events report letters in upper case, so "a" arrives as 'A'. No event is sent if
        // the time is already in that half of the day.
        const int hour = value.GetHour() % 12 + (key == 'P' ? 12 : 0);
        if (hour != value.GetHour())
            ChangeTo(OnFixedDate(hour, value.GetMinute(), value.GetSecond()));
    } else if (key == WXK_TAB) {
        // Passed on so that the keyboard can still leave the control.
        event.Skip();
    }
    // Any other key is swallowed, so that the text cannot be edited.
}

void TimePickerCtrl::OnClick(wxMouseEvent& event)
{
    event.Skip();
    const long position = text->GetInsertionPoint();
    for (size_t index = 0; index < ranges.size(); ++index) {
        // Both ends count, so a caret just behind a field selects that field. A caret inside
        // longer literal text leaves current as it was.
        if (position >= ranges[index].from && position <= ranges[index].to) {
            current = index;
            break;
        }
    }
    pendingDigit = -1;
    CallAfter(&TimePickerCtrl::HighlightField);
}

void TimePickerCtrl::OnSpin(wxSpinEvent& event)
{
    Step(event.GetEventType() == wxEVT_SPIN_UP ? 1 : -1);
}
