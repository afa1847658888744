/*
 * Returns the library path that the build fixes through a macro.
 */
#include "tests/support/server_library.h"

std::string ServerSha0Library()
{
    return SERVER_SHA0_LIBRARY;
}
