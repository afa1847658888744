// Crash dumps: every program installs, early at start, a handler for
// faults that nothing else caught. It stops the other threads, writes a
// dump next to the data files, logs it, tells the user and ends the process
// with exit code 1.
//
// InstallCrashHandler runs once on the start-up thread; everything the
// handler needs (texts, paths) is prepared then, because the handler itself
// may only make async-signal-safe calls.
#pragma once

#include "platform/crash/exception_filter.h"

#include <wx/string.h>

// "<Data folder>\<prefix><program>-<version with '_'>.dmp", program being
// "backup", "conf" or "stat".
wxString FormatCrashDumpPath(const wxString& program);

void InstallCrashHandler(const wxString& dumpPath);

long HandleUnhandledException(EXCEPTION_POINTERS* exception);
long SecondChanceExceptionFilter(EXCEPTION_POINTERS* exception);
