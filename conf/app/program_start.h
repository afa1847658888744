// The first steps of both desktop programs (the configuration utility and
// the status application), before either does anything of its own: the
// assertion handler, the branding module, the options, the crash handler
// and the log file.
//
// Thread-safety: on the GUI thread, in OnInit, before other threads exist.
#pragma once

#include <wx/string.h>

// Loads the branding module and its texts and reads the options, installs
// the crash handler that writes the dumps of program (the short name in
// the dump's file name, "conf" or "stat") and opens the log. The toolkit
// logs nothing until then: what it would show before the branding texts
// exist could name no product. False, after telling the user through the
// prompter (prompter.h), when the branding module is missing: the program
// cannot start.
bool StartDesktopProgram(const wxString& program);
