/*
 * Parses a module's version resource into a tree of blocks and takes the fixed version numbers
 * from its root. LoadFromFile fetches the bytes, LoadFromBuffer wraps them in a stream, and Read
 * consumes one block and calls itself for the children. The running byte count links the levels:
 * it drives the alignment, tells the parent how far a child reached and must end exactly at the
 * block's stated length. ReadModuleVersion sits on top and turns a failure at any stage into an
 * empty result.
 */
#include "runtime/branding/version_info_block.h"

#include "platform/resources/resource_module.h"
#include "platform/resources/utf16_text.h"

#include <wx/mstream.h>

#include <algorithm>
#include <cstring>

namespace {

bool ReadExactly(wxInputStream& stream, void* buffer, size_t size)
{
    // A request for nothing succeeds without touching the stream, as happens when no padding is
    // needed.
    if (size == 0)
        return true;
    stream.Read(buffer, size);
    return stream.LastRead() == size;
}

bool ReadWord(wxInputStream& stream, std::uint16_t& value)
{
    unsigned char bytes[2];
    if (!ReadExactly(stream, bytes, sizeof bytes))
        return false;
    // Little-endian: the bytes 34 02 give 0x0234.
    value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

// Skips the zero bytes that align the next field to a multiple of 4 of count.
bool SkipPadding(wxInputStream& stream, size_t& count)
{
    unsigned char padding[3];
    // The outer remainder turns 4 into 0 for an aligned count: 38 needs 2 bytes, 40 needs none.
    // Counting from the block's own start is enough, because the parent aligns before it reads a
    // child.
    const size_t size = (4 - count % 4) % 4;
    if (!ReadExactly(stream, padding, size))
        return false;
    count += size;
    return true;
}

wxString Utf16Text(const unsigned char* bytes, size_t byteCount)
{
    return wxString(DecodeUtf16(bytes, byteCount));
}

} // namespace

VersionInfoBlock::VersionInfoBlock(const wxString& textValue, const wxString& key) : key(key), textValue(textValue)
{
}

bool VersionInfoBlock::LoadFromFile(const wxString& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.wc_str(), &handle);
    if (size == 0)
        return false;
    ByteBuffer buffer(size);
    if (!GetFileVersionInfoW(path.wc_str(), handle, size, buffer.GetWriteBuf(size)))
        return false;
    buffer.UngetWriteBuf(size);
    return LoadFromBuffer(buffer);
}

bool VersionInfoBlock::LoadFromBuffer(const ByteBuffer& buffer)
{
    wxMemoryInputStream stream(buffer.GetData(), buffer.GetDataLen());
    size_t count = 0;
    return Read(stream, count);
}

bool VersionInfoBlock::Read(wxInputStream& stream, size_t& count)
{
    std::uint16_t length = 0;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    // The three words are the 6-byte header; length covers the whole block, header and children
    // included.
    if (!ReadWord(stream, length) || !ReadWord(stream, valueLength) || !ReadWord(stream, type))
        return false;
    size_t used = 6;

    // The key's length is known only after its null: read ahead and give back
    // what follows the null.
    std::vector<unsigned char> scratch(std::max<size_t>(length, 1024));
    // Asks for length bytes although 6 are already consumed, so the read can run past this block
    // into the next sibling. A short read at the end of the stream is fine as long as the block
    // itself is complete: for length 92, at least 86 bytes must arrive.
    stream.Read(scratch.data(), length);
    const size_t delivered = stream.LastRead();
    if (used + delivered < length)
        return false;
    size_t keyEnd = 0;
    // Steps by whole UTF-16 units and stops only when both bytes are zero; a Latin letter has one
    // zero byte and must not end the key.
    while (keyEnd + 1 < delivered && (scratch[keyEnd] != 0 || scratch[keyEnd + 1] != 0))
        keyEnd += 2;
    if (keyEnd + 1 >= delivered)
        return false;
    const size_t keyBytes = keyEnd + 2;
    const size_t unread = delivered - keyBytes;
    if (unread > 0 && stream.Ungetch(scratch.data() + keyBytes, unread) != unread)
        return false;
    // For the key "VS_VERSION_INFO", 15 units and the null take 32 bytes, so used becomes 38; 2
    // padding bytes put the value at 40, and a 52-byte value ends at 92.
    used += keyBytes;

    const bool readIsText = type != 0;
    wxString readText;
    ByteBuffer readBinary;
    if (valueLength != 0) {
        if (!SkipPadding(stream, used))
            return false;
        // The value length counts UTF-16 units for text but bytes for binary data: a text value of
        // length 4 occupies 8 bytes.
        const size_t valueBytes = readIsText ? 2 * size_t(valueLength) : valueLength;
        // Checked before the allocation and the read, so a value cannot reach beyond its block.
        if (used + valueBytes > length)
            return false;
        std::vector<unsigned char> value(valueBytes);
        if (!ReadExactly(stream, value.data(), value.size()))
            return false;
        if (readIsText)
            readText = Utf16Text(value.data(), value.size());
        else
            readBinary.AppendData(value.data(), value.size());
        used += valueBytes;
    }

    std::vector<VersionInfoBlock> readChildren;
    // The loop advances on each pass, because a child that parses has used at least 8 bytes: its
    // header and the null of its key.
    while (used < length) {
        if (!SkipPadding(stream, used))
            return false;
        // Some resource compilers count the padding after the last child in
        // the parent's length; the block ends there.
        if (used == length)
            break;
        VersionInfoBlock child{wxString(), wxString()};
        size_t childCount = 0;
        if (!child.Read(stream, childCount))
            return false;
        readChildren.push_back(std::move(child));
        used += childCount;
    }
    // Catches a key, padding or child that ran past the stated length.
    if (used != length)
        return false;

    // Members and count are assigned only after the last check; that is how a failed Read leaves
    // them unchanged.
    key = Utf16Text(scratch.data(), keyEnd);
    isText = readIsText;
    textValue = readText;
    binaryValue = readBinary;
    children = std::move(readChildren);
    count = used;
    return true;
}

bool GetFixedFileInfo(const VersionInfoBlock& root, VS_FIXEDFILEINFO& info)
{
    const ByteBuffer& value = root.GetBinaryValue();
    if (root.GetKey() != "VS_VERSION_INFO" || root.IsText() || value.GetDataLen() != sizeof info)
        return false;
    std::memcpy(&info, value.GetData(), sizeof info);
    return true;
}

std::optional<std::uint64_t> ReadModuleVersion(const wxString& path, VersionKind kind)
{
    VersionInfoBlock root(wxString(), "VS_VERSION_INFO");
    VS_FIXEDFILEINFO info;
    if (!root.LoadFromFile(path) || !GetFixedFileInfo(root, info))
        return std::nullopt;
    const DWORD high = kind == VersionKind::File ? info.dwFileVersionMS : info.dwProductVersionMS;
    const DWORD low = kind == VersionKind::File ? info.dwFileVersionLS : info.dwProductVersionLS;
    // The high word of each half is the more significant number: halves 0x00010002 and 0x00030004
    // give 0x0001000200030004, the layout FormatVersion expects.
    return std::uint64_t(high) << 32 | low;
}
