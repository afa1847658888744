// Console mode ("/d"): the whole service as a process of the terminal. It
// starts the base library and the application object, runs OnInit and then
// waits for a console control event (Ctrl+C, the terminal closing, a
// shutdown: SIGINT, SIGHUP, SIGTERM); then it runs the stop routine.
//
// Thread-safety: on the process's main thread.
#pragma once

#include <string>
#include <vector>

// 0 after a clean stop; 1 when the library or the application object
// failed to start.
int RunConsoleMode(const std::vector<std::wstring>& arguments);
