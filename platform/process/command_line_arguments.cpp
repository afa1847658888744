/*
 * Splits a command line in one pass from left to right, with position as the single cursor. The
 * program name is taken first, without backslash handling. Each turn of the outer loop then skips
 * blanks and builds one argument, and the inner loop counts a run of backslashes before deciding
 * what the next character means.
 */
#include "platform/process/command_line_arguments.h"

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

} // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    size_t position = 0;
    std::wstring program;
    if (!line.empty() && line[0] == L'"') {
        const size_t end = line.find(L'"', 1);
        program = line.substr(1, end == std::wstring_view::npos ? std::wstring_view::npos : end - 1);
        position = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        while (position < line.size() && !IsBlank(line[position]))
            program += line[position++];
    }
    if (program.empty())
        return arguments;
    arguments.push_back(program);
    while (true) {
        while (position < line.size() && IsBlank(line[position]))
            ++position;
        if (position >= line.size())
            break;
        std::wstring argument;
        bool quoted = false;
        while (position < line.size() && (quoted || !IsBlank(line[position]))) {
            size_t backslashes = 0;
            while (position < line.size() && line[position] == L'\\') {
                ++backslashes;
                ++position;
            }
            if (position < line.size() && line[position] == L'"') {
                // Three backslashes and a quote add one backslash and a literal quote; two add one
                // backslash and toggle quoting.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument += L'"';
                } else if (quoted && position + 1 < line.size() && line[position + 1] == L'"') {
                    argument += L'"';
                    ++position;
                } else {
                    quoted = !quoted;
                }
                ++position;
            } else {
                argument.append(backslashes, L'\\');
                // After backslashes the next character waits for another turn, so that a blank
                // outside quotes still ends the argument.
                if (backslashes == 0 && position < line.size())
                    argument += line[position++];
            }
        }
        // Pushed even when empty, so a lone "" gives an empty argument.
        arguments.push_back(argument);
    }
    return arguments;
}
