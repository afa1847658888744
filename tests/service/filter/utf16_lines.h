// The LF-terminated lines of a UTF-16LE file, as the filter log and the
// path lists are written; a last line without its LF is left out.
#pragma once

#include "platform/resources/utf16_text.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::wstring> ReadUtf16Lines(const std::string& posixPath)
{
    std::ifstream file(posixPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::wstring text = DecodeUtf16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end = text.find(L'\n'); end != std::wstring::npos; end = text.find(L'\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
