// The user's time and short-date pictures (the locale's, in the picture
// letters of locale information: "h:mm:ss tt", "dd.MM.yyyy") and their
// forms in the %-format of the date-time class ("%I:%M %p", "%d.%m.%Y"),
// with which the date and time controls show the user's format.
//
// Thread-safety: every function is safe from any thread and keeps no state.
#pragma once

#include <wx/string.h>

// The user's time picture without its seconds: the first separator
// followed by "ss" is removed ("h:mm:ss tt" with ":" gives "h:mm tt").
wxString GetLocaleTimePictureNoSeconds();
wxString GetLocaleShortDatePicture();
// TimePictureToFormat of GetLocaleTimePictureNoSeconds.
wxString GetLocaleTimeFormat();
// DatePictureToFormat of GetLocaleShortDatePicture.
wxString GetLocaleDateFormat();

// picture without the first occurrence of separator followed by "ss".
wxString RemoveSecondsFromTimePicture(const wxString& picture, const wxString& separator);
// Every "HH" and "H" as "%H", "hh" and "h" as "%I", "mm" and "m" as "%M",
// "ss" and "s" as "%S", "tt" and "t" as "%p".
wxString TimePictureToFormat(const wxString& picture);
// Every "yyyy" as "%Y", "yy" as "%y", "MMMM" as "%B", "MMM" as "%b", "MM"
// and "M" as "%m", "dddd" as "%A", "ddd" as "%a", "dd" and "d" as "%d";
// other letters stay.
wxString DatePictureToFormat(const wxString& picture);
