// rescompile: the resource compiler of the build. It writes resource
// containers (platform/resources/resource_container.h).
//
//   rescompile --version A.B.C.D --cpp OUT.cpp
//       a C++ source that puts a container holding only the version resource
//       (file and product version A.B.C.D) into the ELF section ".rsrc" of the
//       program or library it is compiled into.
//   rescompile --version A.B.C.D --script IN.txt --out MODULE
//       a container file (mode 0644) with the version resource and the
//       resources of the script.
//
// The script has one resource per line; blank lines and lines starting with
// "#" are ignored:
//   string ID "TEXT"          string-table text, UTF-8; \" and \\ escape
//   data TYPE ID u32 VALUE    4 bytes, little-endian (decimal or 0x-hex)
//   data TYPE ID version      8 bytes: the --version, little-endian, so the
//                             highest 16-bit word is the major part
//   data TYPE ID hex BYTES    the bytes given as hexadecimal digits
//   file TYPE ID PATH         the contents of the file (an image), PATH
//                             relative to the script's folder
#include "platform/drives/name_encoding.h"
#include "platform/resources/resource_container.h"
#include "platform/resources/version_resource.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::optional<std::uint64_t> version;
    std::string cppPath;
    std::string scriptPath;
    std::string outPath;
};

int Usage()
{
    std::cerr << "usage: rescompile --version A.B.C.D (--cpp OUT.cpp | --script IN.txt --out MODULE)\n";
    return 2;
}

std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t maximum)
{
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (!std::isxdigit(static_cast<unsigned char>(digits[0])))
        return std::nullopt;
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(digits, &used, hex ? 16 : 10);
        if (used != digits.size() || value > maximum)
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "A.B.C.D" (missing trailing parts are 0) as major in the highest word.
std::optional<std::uint64_t> ParseVersion(const std::string& text)
{
    std::uint64_t version = 0;
    std::istringstream parts(text);
    std::string part;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        const std::optional<std::uint64_t> value = ParseNumber(part, 0xFFFF);
        if (!value || ++count > 4)
            return std::nullopt;
        version |= *value << (48 - 16 * (count - 1));
    }
    return count > 0 ? std::optional(version) : std::nullopt;
}

std::vector<std::uint8_t> LittleEndian(std::uint64_t value, int bytes)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// The quoted text that starts at line[start]; false when it is not closed or
// something follows it.
bool ParseQuoted(const std::string& line, size_t start, std::string& text)
{
    if (start >= line.size() || line[start] != '"')
        return false;
    text.clear();
    size_t i = start + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\') {
            if (++i == line.size() || (line[i] != '"' && line[i] != '\\'))
                return false;
        }
        text += line[i];
    }
    return i < line.size() && line.find_first_not_of(" \t\r", i + 1) == std::string::npos;
}

std::vector<std::uint8_t> HexBytes(const std::string& digits)
{
    std::vector<std::uint8_t> bytes;
    if (digits.size() % 2 != 0)
        return {};
    for (size_t i = 0; i < digits.size(); i += 2) {
        const std::optional<std::uint64_t> value = ParseNumber("0x" + digits.substr(i, 2), 0xFF);
        if (!value)
            return {};
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

// The whole file, or none when it cannot be read or is empty.
std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return file.bad() ? std::vector<std::uint8_t>() : bytes;
}

// One script line into the writer; an error text when it is malformed.
std::string AddScriptLine(const std::string& line, const std::string& folder, std::uint64_t version,
                          ResourceContainerWriter& writer)
{
    std::istringstream words(line);
    std::string kind;
    std::string id;
    words >> kind;
    if (kind == "string") {
        words >> id;
        const std::optional<std::uint64_t> stringId = ParseNumber(id, 0xFFFFFFFF);
        std::string text;
        if (!stringId || !ParseQuoted(line, line.find('"'), text))
            return "expected: string ID \"TEXT\"";
        return writer.AddString(static_cast<std::uint32_t>(*stringId), FromUtf8(text)) ? "" : "string id given twice";
    }
    if (kind == "data") {
        std::string type;
        std::string form;
        std::string value;
        std::string extra;
        words >> type >> id >> form >> value >> extra;
        const std::optional<std::uint64_t> typeNumber = ParseNumber(type, 0xFFFFFFFF);
        const std::optional<std::uint64_t> idNumber = ParseNumber(id, 0xFFFFFFFF);
        std::vector<std::uint8_t> bytes;
        if (form == "u32" && extra.empty()) {
            const std::optional<std::uint64_t> number = ParseNumber(value, 0xFFFFFFFF);
            if (number)
                bytes = LittleEndian(*number, 4);
        } else if (form == "version" && value.empty()) {
            bytes = LittleEndian(version, 8);
        } else if (form == "hex" && extra.empty()) {
            bytes = HexBytes(value);
        }
        if (!typeNumber || !idNumber || bytes.empty())
            return "expected: data TYPE ID u32 VALUE, data TYPE ID version, or data TYPE ID hex BYTES";
        const bool added = writer.Add(static_cast<std::uint32_t>(*typeNumber), static_cast<std::uint32_t>(*idNumber),
                                      std::move(bytes));
        return added ? "" : "resource given twice";
    }
    if (kind == "file") {
        std::string type;
        std::string path;
        std::string extra;
        words >> type >> id >> path >> extra;
        const std::optional<std::uint64_t> typeNumber = ParseNumber(type, 0xFFFFFFFF);
        const std::optional<std::uint64_t> idNumber = ParseNumber(id, 0xFFFFFFFF);
        if (!typeNumber || !idNumber || path.empty() || !extra.empty())
            return "expected: file TYPE ID PATH";
        std::vector<std::uint8_t> bytes = FileBytes(folder.empty() ? path : folder + "/" + path);
        if (bytes.empty())
            return "cannot read " + path;
        const bool added = writer.Add(static_cast<std::uint32_t>(*typeNumber), static_cast<std::uint32_t>(*idNumber),
                                      std::move(bytes));
        return added ? "" : "resource given twice";
    }
    return "unknown resource kind \"" + kind + "\"";
}

bool ReadScript(const std::string& path, std::uint64_t version, ResourceContainerWriter& writer)
{
    std::ifstream script(path);
    if (!script) {
        std::cerr << path << ": cannot read\n";
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::string error = AddScriptLine(line, folder, version, writer);
        if (!error.empty()) {
            std::cerr << path << ":" << number << ": " << error << "\n";
            return false;
        }
    }
    return true;
}

// Writes beside the target and renames, so that an interrupted build never
// leaves half a file under the real name.
bool WriteOutput(const std::string& path, const std::string& contents, bool readableByAll)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(contents.data(), static_cast<std::streamsize>(contents.size())) || !out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            return false;
        }
    }
    std::error_code error;
    if (readableByAll) {
        using std::filesystem::perms;
        std::filesystem::permissions(temporary, perms::owner_read | perms::owner_write | perms::group_read |
                                                    perms::others_read, error);
    }
    if (!error)
        std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << path << ": " << error.message() << "\n";
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

std::string ToCppSource(const std::vector<std::uint8_t>& container)
{
    std::string source =
        "// Generated by rescompile: the resource container of this module, which\n"
        "// the version reader finds in the ELF section \".rsrc\". Do not edit.\n"
        "static const unsigned char resourceContainer[] __attribute__((section(\".rsrc\"), used, aligned(4))) = {";
    for (size_t i = 0; i < container.size(); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x,", container[i]);
        source += (i % 12 == 0 ? "\n    " : " ") + std::string(byte);
    }
    return source + "\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 == argc)
            return Usage();
        const std::string value = argv[++i];
        if (argument == "--version")
            options.version = ParseVersion(value);
        else if (argument == "--cpp")
            options.cppPath = value;
        else if (argument == "--script")
            options.scriptPath = value;
        else if (argument == "--out")
            options.outPath = value;
        else
            return Usage();
    }
    const bool cpp = !options.cppPath.empty() && options.scriptPath.empty() && options.outPath.empty();
    const bool module = options.cppPath.empty() && !options.scriptPath.empty() && !options.outPath.empty();
    if (!options.version || (!cpp && !module))
        return Usage();

    ResourceContainerWriter writer;
    writer.Add(RT_VERSION, 1, BuildVersionResource(*options.version, *options.version));
    if (module && !ReadScript(options.scriptPath, *options.version, writer))
        return 1;
    const std::vector<std::uint8_t> container = writer.Build();
    const bool written = cpp ? WriteOutput(options.cppPath, ToCppSource(container), false)
                             : WriteOutput(options.outPath, std::string(container.begin(), container.end()), true);
    return written ? 0 : 1;
}
