#include "platform/identity/identity.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <openssl/evp.h>

namespace {

constexpr size_t MaxSubAuthorities = 15;

// Decimal digits up to the next "-" or the end, at most max.
bool TakeNumber(std::wstring_view& text, std::uint64_t max, std::uint64_t& value)
{
    size_t length = 0;
    value = 0;
    for (; length < text.size() && text[length] >= L'0' && text[length] <= L'9'; ++length) {
        value = value * 10 + std::uint64_t(text[length] - L'0');
        if (value > max)
            return false;
    }
    text.remove_prefix(length);
    return length > 0;
}

bool TakeSeparator(std::wstring_view& text)
{
    if (text.empty() || text.front() != L'-')
        return false;
    text.remove_prefix(1);
    return true;
}

// The id's first line as 32 lower-case hex digits; empty when it is not one.
std::string ReadMachineId(const std::string& path)
{
    std::ifstream file(path);
    std::string id;
    std::getline(file, id);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\r'))
        id.pop_back();
    const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (id.size() != 32 || !std::all_of(id.begin(), id.end(), isHexDigit))
        return {};
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

} // namespace

bool ConvertStringSidToSid(std::wstring_view text, SidBytes& sid)
{
    std::uint64_t revision = 0;
    std::uint64_t authority = 0;
    std::vector<std::uint32_t> subAuthorities;
    bool valid = text.size() > 2 && (text[0] == L'S' || text[0] == L's') && text[1] == L'-';
    if (valid) {
        text.remove_prefix(2);
        valid = TakeNumber(text, 1, revision) && revision == 1 && TakeSeparator(text) &&
                TakeNumber(text, 0xFFFFFFFFFFFFull, authority);
    }
    while (valid && !text.empty()) {
        std::uint64_t subAuthority = 0;
        valid = subAuthorities.size() < MaxSubAuthorities && TakeSeparator(text) &&
                TakeNumber(text, 0xFFFFFFFFull, subAuthority);
        subAuthorities.push_back(static_cast<std::uint32_t>(subAuthority));
    }
    if (!valid) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    sid.assign({BYTE(1), BYTE(subAuthorities.size())});
    for (int shift = 40; shift >= 0; shift -= 8)
        sid.push_back(BYTE(authority >> shift));
    for (std::uint32_t subAuthority : subAuthorities) {
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back(BYTE(subAuthority >> shift));
    }
    return true;
}

std::wstring MachineSidFromMachineId(std::string_view machineId)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 cannot fail on this input short of a broken library; the digest
    // stays zero then, which still makes a well-formed SID.
    std::fill(std::begin(digest), std::end(digest), 0);
    EVP_Digest(machineId.data(), machineId.size(), digest, &length, EVP_sha256(), nullptr);
    std::wstring sid = L"S-1-5-21";
    for (int i = 0; i < 3; ++i) {
        const unsigned char* bytes = digest + 4 * i;
        const std::uint32_t number = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
        sid += L"-" + std::to_wstring(number);
    }
    return sid;
}

// Read afresh on every call (HKCU asks for each key it locates): the file is
// tiny, and a test root's id takes effect at once.
std::wstring GetAccountDomainSid()
{
    std::vector<std::string> candidates;
    std::string machineRootId;
    if (ToPosixPath(L"C:\\etc\\machine-id", machineRootId))
        candidates.push_back(machineRootId);
    candidates.push_back("/etc/machine-id");
    for (const std::string& path : candidates) {
        const std::string id = ReadMachineId(path);
        if (!id.empty())
            return MachineSidFromMachineId(id);
    }
    // A machine without an id still needs a domain for its users' SIDs.
    return MachineSidFromMachineId("");
}
