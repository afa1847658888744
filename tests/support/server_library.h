// Where the build put the reference server's native SHA-0 (tests/server/
// sha0.c), for the tests that start the server.
#pragma once

#include <string>

std::string ServerSha0Library();
