// Starting the base library for the service (console mode and the service
// main function): the library creates the application object (TavroApp)
// through its application factory, but its main loop never runs. The log
// target that the library would install in place of the log file's is
// thrown away.
//
// Thread-safety: once, on the thread that then calls the application's
// OnInit.
#pragma once

#include <string>
#include <vector>

// False when the library could not be started (no application object).
bool StartBaseLibrary(const std::vector<std::wstring>& arguments);
