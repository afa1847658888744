// A picker of a time of day in the user's time format without seconds
// (client/text/locale_pictures.h): a text showing the time beside a spin
// button. The toolkit's own time picker always shows seconds, so this one
// takes its place, with the same value calls. The spin button and the up
// and down keys change the field the caret is in (hours, minutes or the
// AM/PM designator), left and right move between fields, and digits type
// the field, going on to the next after two.
//
// The value keeps the seconds it was given, which the format does not
// show, on a fixed date without a change of daylight saving time; a
// change made by the user is sent as wxEVT_TIME_CHANGED.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/datetime.h>
#include <wx/panel.h>

#include <vector>

class wxSpinButton;
class wxSpinEvent;
class wxTextCtrl;

class TimePickerCtrl : public wxPanel {
public:
    // Named "datectrl", as the time pickers of the pages are known.
    TimePickerCtrl(wxWindow* parent, wxWindowID id, const wxDateTime& time = wxDefaultDateTime);

    // The time of day of time (midnight for an invalid one).
    void SetValue(const wxDateTime& time);
    wxDateTime GetValue() const { return value; }
    void SetTime(int hour, int minute, int second);
    void GetTime(int* hour, int* minute, int* second) const;

    // The text shown.
    wxString GetText() const;

private:
    enum class Field { Hour, Minute, Designator };
    struct Part {
        wxString format; // one conversion ("%H", "%I", "%M", "%p") or literal text
        bool isField;
        Field field;
    };
    struct FieldRange {
        Field field;
        long from;
        long to;
    };

    void ShowValue();
    void HighlightField();
    // Moves the field by one up (+1) or down (-1), wrapping.
    void Step(int direction);
    void TypeDigit(int digit);
    void ChangeTo(const wxDateTime& time);
    const FieldRange* CurrentRange() const;

    void OnKeyDown(wxKeyEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnSpin(wxSpinEvent& event);

    std::vector<Part> parts;
    std::vector<FieldRange> ranges;
    size_t current = 0; // index into ranges
    bool twelveHour = false;
    // The digit typed last into the current field; -1 before the first.
    int pendingDigit = -1;
    wxDateTime value;
    wxTextCtrl* text;
    wxSpinButton* spin;
};
