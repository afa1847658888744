/*
 * Replaces the toolkit's assertion handler with one that formats the failure into a single error
 * log line and returns to the asserting code.
 */
#include "client/desktop/assertion_logging.h"

#include "runtime/log/log.h"

#include <wx/debug.h>
#include <wx/string.h>

namespace {

void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    LogError("Toolkit assertion \"%s\" failed in %s (%s:%d): %s", condition, function, file, line, message);
}

} // namespace

void InstallAssertionLogging()
{
    wxSetAssertHandler(LogAssertion);
}
