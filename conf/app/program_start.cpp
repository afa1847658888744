/*
 * Runs the start-up steps in a fixed order, with toolkit logging off from before the branding
 * module loads until the log file is open. A missing module ends the start early, before the
 * options, crash handler and log file are set up.
 */
#include "conf/app/program_start.h"

#include "client/desktop/assertion_logging.h"
#include "client/desktop/prompter.h"
#include "runtime/branding/branding_library.h"
#include "runtime/crash/crash_dump.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

bool StartDesktopProgram(const wxString& program)
{
    InstallAssertionLogging();
    wxLog::EnableLogging(false);
    LoadBrandingLibrary();
    if (!GetBrandingLibrary()) {
        // The early return needs its own switch back on.
        wxLog::EnableLogging(true);
        const wxString module = GetOwnModulePath().AfterLast('\\').AfterLast('/');
        ShowMessage(nullptr, "oem.dll Not Found", wxString::Format("Unable to Start %s", module),
                    wxOK | wxICON_ERROR);
        return false;
    }
    InitBrandingInfo();
    InitOptionsSettings();
    InstallCrashHandler(FormatCrashDumpPath(program));
    OpenDesktopLogFile();
    wxLog::EnableLogging(true);
    return true;
}
