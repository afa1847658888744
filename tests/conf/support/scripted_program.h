// What the desktop programs' scripted builds (tests/conf/scripted_vantorconf.cpp,
// tests/status/scripted_vantorstat.cpp) share: their prompter, answering
// from $VANTOR_TEST_ANSWERS (modal results separated by ","), and their log
// $VANTOR_TEST_LOG, one line for each thing the program shows.
//
// Thread-safety: on the program's GUI thread.
#pragma once

#include "tests/conf/support/recording_prompter.h"

#include <string>

// Sends the toolkit's own complaints to standard error (a message box of
// them at exit would wait for a click nobody makes), gives prompter the
// script's answers, logs each prompt and installs it as the program's
// prompter. REQUIRES: in OnInit, before the program's own.
void InstallScriptedPrompter(RecordingPrompter& prompter);

// Appends line to the log, when $VANTOR_TEST_LOG is set.
void LogScriptedLine(const std::string& line);
