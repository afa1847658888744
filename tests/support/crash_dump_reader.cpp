/*
 * Turns a binary crash dump into text in two steps. DescribeCrashDump first walks the records,
 * gathering candidate addresses and the executable mappings, and only then matches the one against
 * the other, so the memory map may stand anywhere among the records. Matched addresses are grouped
 * by module for Symbolize, then printed in their gathered order.
 */
#include "tests/support/crash_dump_reader.h"

#include "platform/crash/crash_primitives.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/ucontext.h>
#include <vector>

namespace {

// The last header field read, four bytes at offset 36, ends exactly here, and the first record
// follows.
constexpr std::size_t kHeaderSize = 40;
// Counts addresses that matched a mapping; stack words that point elsewhere do not use it up.
constexpr std::size_t kMostAddresses = 48;

struct CodeMapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t offset;
    std::string module;
};

template <class T>
T Read(const std::string& bytes, std::size_t at)
{
    // Stays zero when the value would run past the end; memcpy because offset at need not be
    // aligned for T.
    T value{};
    if (at + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::vector<CodeMapping> CodeMappings(const std::string& maps)
{
    std::vector<CodeMapping> mappings;
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, module;
        fields >> range >> permissions >> offset >> device >> inode >> module;
        const std::size_t dash = range.find('-');
        // Keeps executable lines backed by a file: "1000-5000 r-xp 2000 08:01 42 /lib/a.so"
        // passes, while "rw-p" holds no code and "[vdso]" names no file for addr2line to open.
        if (permissions.size() < 3 || permissions[2] != 'x' || module.empty() || module[0] != '/' ||
            dash == std::string::npos)
            continue;
        mappings.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                            std::stoull(range.substr(dash + 1), nullptr, 16), std::stoull(offset, nullptr, 16),
                            module});
    }
    return mappings;
}

// "function at file:line" for each address (module-relative), in order.
std::vector<std::string> Symbolize(const std::string& module, const std::vector<std::uint64_t>& addresses)
{
    std::string command = "addr2line -f -C -p -e '" + module + "'";
    char number[32];
    for (const std::uint64_t address : addresses) {
        std::snprintf(number, sizeof number, " 0x%llx", static_cast<unsigned long long>(address));
        command += number;
    }
    std::vector<std::string> lines;
    if (FILE* output = popen((command + " 2>/dev/null").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, output))
            lines.emplace_back(line, std::strcspn(line, "\n"));
        pclose(output);
    }
    // One entry for each address whatever addr2line printed, so the caller's indexes stay valid
    // even when it failed to run.
    lines.resize(addresses.size(), "?");
    return lines;
}

} // namespace

std::string DescribeCrashDump(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kCrashDumpMagic, sizeof kCrashDumpMagic) != 0)
        return {};
    std::ostringstream text;
    text << "crash dump: signal " << Read<std::int32_t>(bytes, 16) << " code " << Read<std::int32_t>(bytes, 20)
         << " at 0x" << std::hex << Read<std::uint64_t>(bytes, 24) << std::dec << " in thread "
         << Read<std::int32_t>(bytes, 36) << "\n";

    std::vector<std::uint64_t> addresses;
    std::vector<CodeMapping> mappings;
    // A record is an 8-byte head, kind and size, then size bytes: with size 16 at offset 40, the
    // payload spans 48 to 64 and the next record starts at 64.
    for (std::size_t at = kHeaderSize; at + 8 <= bytes.size();) {
        const auto kind = Read<std::uint32_t>(bytes, at);
        const auto size = Read<std::uint32_t>(bytes, at + 4);
        at += 8;
        // A record cut short ends the walk; what came before it is still reported.
        if (at + size > bytes.size())
            break;
        // Put in front, so the faulting instruction leads even if the stack was read first.
        if (kind == kCrashDumpRegisters && size == sizeof(mcontext_t))
            addresses.insert(addresses.begin(), static_cast<std::uint64_t>(Read<mcontext_t>(bytes, at).gregs[REG_RIP]));
        else if (kind == kCrashDumpMemoryMap)
            mappings = CodeMappings(bytes.substr(at, size));
        else if (kind == kCrashDumpStack)
            for (std::size_t word = at + 8; word + 8 <= at + size; word += 8)
                addresses.push_back(Read<std::uint64_t>(bytes, word));
        at += size;
    }

    // Per module, the addresses that fall into its code, first the
    // instruction's, then the stack's from its top.
    std::map<std::string, std::vector<std::uint64_t>> byModule;
    std::vector<std::pair<std::string, std::size_t>> order;
    for (const std::uint64_t address : addresses) {
        if (order.size() == kMostAddresses)
            break;
        for (const CodeMapping& mapping : mappings) {
            if (address < mapping.start || address >= mapping.end)
                continue;
            std::vector<std::uint64_t>& list = byModule[mapping.module];
            // The size before the push is the index this address gets, which later finds its
            // symbol again.
            order.emplace_back(mapping.module, list.size());
            // Address 0x7123 in a mapping from 0x7000 with offset 0x2000 becomes 0x2123.
            list.push_back(address - mapping.start + mapping.offset);
            break;
        }
    }
    std::map<std::string, std::vector<std::string>> symbols;
    for (const auto& [module, list] : byModule)
        symbols[module] = Symbolize(module, list);
    for (const auto& [module, index] : order)
        text << "  " << module.substr(module.rfind('/') + 1) << "+0x" << std::hex << byModule[module][index]
             << std::dec << " " << symbols[module][index] << "\n";
    return text.str();
}
