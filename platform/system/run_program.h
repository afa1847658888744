// Running a system program: started without a shell, standard input from
// /dev/null, standard error dropped, and waited for.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <vector>

constexpr DWORD ERROR_PROGRAM_EXIT_STATUS = 1066; // ERROR_SERVICE_SPECIFIC_ERROR

// Runs the program at its absolute path with the arguments; its standard
// output goes to output when given, else to /dev/null. False with the
// error of a program that cannot be started, or ERROR_PROGRAM_EXIT_STATUS
// when it ends with another status than 0.
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output);
