/*
 * Prefixes the build's TESTS_SOURCE_DIR; whether the file exists goes unchecked.
 */
#include "tests/support/test_sources.h"

std::string TestSourcePath(const std::string& relative)
{
    return std::string(TESTS_SOURCE_DIR) + "/" + relative;
}
