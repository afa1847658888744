/*
 * Builds a version resource as a tree of nodes and flattens it into one byte buffer.
 * BuildVersionResource packs the two versions into the fixed part and into texts, hangs the string
 * and translation blocks under the root and hands the root to SerializeVersionBlock. There Append
 * writes depth first: header, key, value, then children. A block's length is known only once its
 * children are written, so it goes in as 0 and is patched at the end.
 */
#include "platform/resources/version_resource.h"

#include "platform/resources/utf16_text.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the fixed part is copied as it lies in memory");

namespace {

constexpr std::size_t maximumLength = 0xFFFF;

void AppendU16(std::vector<std::uint8_t>& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Overwrites two bytes already in the buffer; at + 1 must lie inside it.
void PatchU16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value)
{
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Blocks start at multiples of 4 of the whole resource, so padding counted
// from the buffer's start equals padding counted from the block's start.
void PadTo4(std::vector<std::uint8_t>& out)
{
    out.resize((out.size() + 3) & ~std::size_t(3));
}

// Writes node at the end of out, whose size must be a multiple of 4 at that point. A false result
// leaves a partial block behind, which SerializeVersionBlock clears.
bool Append(std::vector<std::uint8_t>& out, const VersionBlockNode& node)
{
    const std::size_t start = out.size();
    const std::size_t valueLength = node.isText ? (node.text.empty() ? 0 : node.text.size() + 1) : node.binary.size();
    if (valueLength > maximumLength)
        return false;
    AppendU16(out, 0);
    AppendU16(out, valueLength);
    AppendU16(out, node.isText ? 1 : 0);
    AppendUtf16(out, node.key);
    AppendU16(out, 0);
    if (valueLength != 0) {
        PadTo4(out);
        if (node.isText) {
            AppendUtf16(out, node.text);
            AppendU16(out, 0);
        } else {
            out.insert(out.end(), node.binary.begin(), node.binary.end());
        }
    }
    for (const VersionBlockNode& child : node.children) {
        // The padding goes in before the child, so it counts in this block's length but not in the
        // previous sibling's.
        PadTo4(out);
        if (!Append(out, child))
            return false;
    }
    if (out.size() - start > maximumLength)
        return false;
    PatchU16(out, start, out.size() - start);
    return true;
}

std::wstring VersionText(std::uint64_t version)
{
    return std::to_wstring((version >> 48) & 0xFFFF) + L"." + std::to_wstring((version >> 32) & 0xFFFF) + L"." +
           std::to_wstring((version >> 16) & 0xFFFF) + L"." + std::to_wstring(version & 0xFFFF);
}

} // namespace

VersionBlockNode TextBlock(std::wstring key, std::wstring text)
{
    VersionBlockNode node;
    node.key = std::move(key);
    node.isText = true;
    node.text = std::move(text);
    return node;
}

VersionBlockNode BinaryBlock(std::wstring key, std::vector<std::uint8_t> value)
{
    VersionBlockNode node;
    node.key = std::move(key);
    node.binary = std::move(value);
    return node;
}

std::vector<std::uint8_t> SerializeVersionBlock(const VersionBlockNode& node)
{
    std::vector<std::uint8_t> out;
    if (!Append(out, node))
        out.clear();
    return out;
}

std::vector<std::uint8_t> BuildVersionResource(std::uint64_t fileVersion, std::uint64_t productVersion)
{
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = static_cast<DWORD>(fileVersion >> 32);
    fixed.dwFileVersionLS = static_cast<DWORD>(fileVersion);
    fixed.dwProductVersionMS = static_cast<DWORD>(productVersion >> 32);
    fixed.dwProductVersionLS = static_cast<DWORD>(productVersion);
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x00040004; // NT, 32-bit Windows interfaces

    std::vector<std::uint8_t> fixedBytes(sizeof fixed);
    std::memcpy(fixedBytes.data(), &fixed, sizeof fixed);
    VersionBlockNode root = BinaryBlock(L"VS_VERSION_INFO", std::move(fixedBytes));

    VersionBlockNode table = TextBlock(L"040904B0");
    table.children.push_back(TextBlock(L"FileVersion", VersionText(fileVersion)));
    table.children.push_back(TextBlock(L"ProductVersion", VersionText(productVersion)));
    VersionBlockNode strings = TextBlock(L"StringFileInfo");
    // The table is moved in only when complete, because a parent holds its children by value.
    strings.children.push_back(std::move(table));

    // U.S. English, code page 1200 (UTF-16).
    VersionBlockNode variables = TextBlock(L"VarFileInfo");
    variables.children.push_back(BinaryBlock(L"Translation", {0x09, 0x04, 0xB0, 0x04}));

    root.children.push_back(std::move(strings));
    root.children.push_back(std::move(variables));
    return SerializeVersionBlock(root);
}
