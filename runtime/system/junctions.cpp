/*
 * Builds and reads mount-point reparse data byte by byte. CreateJunction resolves the target to a
 * full path, makes sure the folder exists, lays out header and names in a byte vector and hands it
 * to SetReparsePointData. GetJunctionTarget goes the other way, checking tag and bounds before it
 * decodes the substitute name. Both rely on the same 16-byte offset and little-endian 16-bit
 * fields.
 */
#include "runtime/system/junctions.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "platform/resources/utf16_text.h"
#include "platform/volumes/reparse_points.h"

#include <cstdint>
#include <vector>

namespace {

const wxString substitutePrefix = L"\\??\\";
// Eight bytes of header (tag, data length, reserved) and four 16-bit name fields come before the
// names; name offsets count from here.
constexpr size_t pathBufferOffset = 16;
constexpr DWORD readBufferSize = 17000;

void PutU16(std::vector<std::uint8_t>& data, size_t offset, size_t value)
{
    data[offset] = static_cast<std::uint8_t>(value);
    data[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

unsigned ReadU16(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

} // namespace

bool CreateJunction(const wxString& junctionPath, const wxString& target)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(target.wc_str(), MAX_PATH, full, nullptr);
    if (length == 0)
        return false;
    // When the buffer is too small the call returns the size needed, not an error, so the last
    // error has to be set here.
    if (length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    wxString fullPath(full, length);
    if (fullPath.EndsWith(L"\\") && !fullPath.EndsWith(L":\\"))
        fullPath.RemoveLast();

    if (!CreateDirectoryW(junctionPath.wc_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;

    // Mount-point reparse data: the header, then both names with their nulls.
    std::vector<std::uint8_t> substitute;
    AppendUtf16(substitute, (substitutePrefix + fullPath).ToStdWstring());
    std::vector<std::uint8_t> print;
    AppendUtf16(print, fullPath.ToStdWstring());
    std::vector<std::uint8_t> data(pathBufferOffset);
    data.insert(data.end(), substitute.begin(), substitute.end());
    data.insert(data.end(), {0, 0});
    data.insert(data.end(), print.begin(), print.end());
    data.insert(data.end(), {0, 0});
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    PutU16(data, 0, tag & 0xFFFF);
    PutU16(data, 2, tag >> 16);
    // The length leaves out the 8-byte header. For "D:\Data" the names take 22 and 14 bytes plus
    // two nulls of 2, so the data is 56 bytes and this field 48.
    PutU16(data, 4, data.size() - 8);
    PutU16(data, 6, 0);
    PutU16(data, 8, 0);
    PutU16(data, 10, substitute.size());
    // The print name starts after the substitute name and its null, which the length fields do not
    // count.
    PutU16(data, 12, substitute.size() + 2);
    PutU16(data, 14, print.size());
    return SetReparsePointData(junctionPath.wc_str(), data.data(), static_cast<DWORD>(data.size()));
}

bool GetJunctionTarget(const wxString& path, wxString& target)
{
    std::vector<std::uint8_t> data(readBufferSize);
    DWORD size = 0;
    if (!GetReparsePointData(path.wc_str(), data.data(), readBufferSize, &size)) {
        target.clear();
        return false;
    }
    const std::uint32_t tag = ReadU16(data.data()) | std::uint32_t(ReadU16(data.data() + 2)) << 16;
    if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const unsigned offset = ReadU16(data.data() + 8);
    const unsigned length = ReadU16(data.data() + 10);
    // Also refuses data shorter than the fixed 16 bytes, whose missing fields would read as the
    // buffer's zeros.
    if (pathBufferOffset + offset + length > size) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    target = DecodeUtf16(data.data() + pathBufferOffset + offset, length);
    if (target.StartsWith(substitutePrefix))
        target.erase(0, substitutePrefix.length());
    return true;
}
