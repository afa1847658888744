/*
 * Collects the library wrapper's lines and breaks in one string.
 */
#include "conf/app/string_wrapper.h"

wxString WrapText(wxWindow* window, const wxString& text, int width)
{
    wxStringWrapper wrapper;
    wrapper.Wrap(window, text, width);
    return wrapper.GetResult();
}
