// Text broken into lines that fit a pixel width in a window's font, on
// word boundaries (the library's text wrapper); a word longer than the
// width stays whole on its own line.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/textwrapper.h>

class wxStringWrapper : public wxTextWrapper {
public:
    const wxString& GetResult() const { return result; }

protected:
    void OnOutputLine(const wxString& line) override { result += line; }
    void OnNewLine() override { result += '\n'; }

private:
    wxString result;
};

// text wrapped to width pixels in window's font, lines joined by "\n".
wxString WrapText(wxWindow* window, const wxString& text, int width);
