// Numbers and lines of text a peer sent (the data servers' replies, the
// manifests they return): read in full or refused, never guessed at.
// std::atoi and its kin take leading blanks, a "+", trailing text and
// out-of-range values silently; a server's number goes through
// ParseWholeNumber instead, and a line through TakeLine with a cap, so that
// no reply grows a buffer without end.
//
// Thread-safety: every function is safe from any thread; none keeps state.
#pragma once

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// The whole text as a number of Number's type within [low, high]: decimal
// digits (hexadecimal with base 16) and, for a signed type, one leading
// "-"; no blank, no "+", nothing after. value is left alone on false.
template <typename Number>
bool ParseWholeNumber(std::string_view text, Number& value, Number low = std::numeric_limits<Number>::lowest(),
                      Number high = std::numeric_limits<Number>::max(), int base = 10)
{
    const char* end = text.data() + text.size();
    Number parsed{};
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed, base);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

enum class LineState {
    // line holds the first line, without its "\n", and left it out of buffer.
    Taken,
    // No "\n" yet, and the buffer is within the cap: more may come.
    Incomplete,
    // The first line is longer than maxLength (its "\n" not counted), or
    // no "\n" came within maxLength bytes: the peer is not to be trusted.
    TooLong,
};

// Takes the first line of buffer.
LineState TakeLine(std::string& buffer, std::size_t maxLength, std::string& line);
