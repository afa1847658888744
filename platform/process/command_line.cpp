/*
 * Reads the process's whole argument record and cuts it at its null bytes into wide strings.
 */
#include "platform/process/command_line.h"

#include "platform/drives/name_encoding.h"

#include <fstream>
#include <iterator>

std::vector<std::wstring> GetProcessArguments()
{
    std::ifstream record("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    // Each argument ends with a null byte.
    for (size_t start = 0; start < bytes.size();) {
        // Two nulls in a row give an empty argument: "a\0\0b\0" yields "a", "" and "b".
        size_t end = bytes.find('\0', start);
        // Without a final null, the tail is still the last argument.
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(FromUtf8(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
    }
    return arguments;
}
