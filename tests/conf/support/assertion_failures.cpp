/*
 * Turns wxWidgets assertion failures into plain text reports, in one of two ways.
 * FailTestOnAssertions records a test failure and lets the running test go on, while
 * EndProgramOnAssertions prints to stderr and ends the process with code 3. wxWidgets holds one
 * handler at a time, so the later call wins.
 */
#include "tests/conf/support/assertion_failures.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Describe(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
{
    return "toolkit assertion \"" + condition.utf8_string() + "\" failed in " + function.utf8_string() + " (" +
           file.utf8_string() + ":" + std::to_string(line) + "): " + message.utf8_string();
}

void FailTest(const wxString& file, int line, const wxString& function, const wxString& condition,
              const wxString& message)
{
    ADD_FAILURE() << Describe(file, line, function, condition, message);
}

void EndProgram(const wxString& file, int line, const wxString& function, const wxString& condition,
                const wxString& message)
{
    std::fprintf(stderr, "%s\n", Describe(file, line, function, condition, message).c_str());
    // _Exit runs no exit handlers and need not flush streams.
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace

void FailTestOnAssertions()
{
    wxSetAssertHandler(FailTest);
}

void EndProgramOnAssertions()
{
    wxSetAssertHandler(EndProgram);
}
