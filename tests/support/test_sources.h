// Where the test sources are, for the tests that start the scripts kept
// beside them (reference server, peers). Taken from the build rather than
// __FILE__, which a compiler cache or a prefix map may make relative.
#pragma once

#include <string>

// relative is a path below tests/, such as "server/reference_server.py".
std::string TestSourcePath(const std::string& relative);
