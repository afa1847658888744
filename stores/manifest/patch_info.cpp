#include "stores/manifest/patch_info.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class PatchField { backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs };

constexpr std::size_t kMaxFields = 8;

// The field order of a line with the given number of fields. The servers'
// 7-field form repeats patchsize; the later value wins.
const std::array<PatchField, kMaxFields>& FieldOrder(std::size_t fieldCount)
{
    using F = PatchField;
    static const std::array<F, kMaxFields> eight = {F::backuptime,     F::mtime, F::ctime,     F::filesize,
                                                    F::compressedsize, F::hash,  F::patchsize, F::attribs};
    static const std::array<F, kMaxFields> withBackupTime = {F::backuptime, F::mtime,     F::filesize, F::compressedsize,
                                                             F::hash,       F::patchsize, F::patchsize};
    static const std::array<F, kMaxFields> withoutBackupTime = {F::mtime, F::filesize, F::compressedsize, F::hash,
                                                                F::patchsize};
    if (fieldCount == 8)
        return eight;
    if (fieldCount >= 6)
        return withBackupTime;
    return withoutBackupTime;
}

// Returns the field at cursor and moves cursor past its ":", which becomes
// the field's terminator.
char* NextField(char*& cursor)
{
    char* field = cursor;
    char* colon = std::strchr(cursor, ':');
    if (colon) {
        *colon = '\0';
        cursor = colon + 1;
    } else {
        cursor += std::strlen(cursor);
    }
    return field;
}

} // namespace

int PatchInfo::FormatPatchLine(char (&buffer)[kPatchLineBufferSize]) const
{
    const int length = std::snprintf(buffer, sizeof buffer, "%u:%u:%lld:%lld:%s:%lld:%o", mtime, ctime,
                                     static_cast<long long>(filesize), static_cast<long long>(compressedsize),
                                     hash.utf8_str().data(), static_cast<long long>(patchsize), attribs);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return -1;
    return length;
}

std::unique_ptr<PatchInfo> ParsePatchLine(char* line)
{
    std::size_t fieldCount = 1;
    for (const char* c = line; *c; ++c)
        fieldCount += *c == ':';
    if (fieldCount > kMaxFields)
        return nullptr;

    std::uint32_t backuptime = 0, ctime = 0, mtime = 0, attribs = 0;
    std::int64_t filesize = 0, compressedsize = 0, patchsize = 0;
    wxString hash;
    const auto& order = FieldOrder(fieldCount);
    char* cursor = line;
    for (std::size_t index = 0; index < fieldCount; ++index) {
        const char* text = NextField(cursor);
        switch (order[index]) {
        case PatchField::backuptime: backuptime = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); break;
        case PatchField::mtime: mtime = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); break;
        case PatchField::ctime: ctime = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); break;
        case PatchField::filesize: filesize = std::strtoll(text, nullptr, 10); break;
        case PatchField::compressedsize: compressedsize = std::strtoll(text, nullptr, 10); break;
        case PatchField::hash: hash = wxString::FromUTF8(text); break;
        case PatchField::patchsize: patchsize = std::strtoll(text, nullptr, 10); break;
        case PatchField::attribs: attribs = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 8)); break;
        }
    }
    return std::make_unique<PatchInfo>(backuptime, ctime, mtime, filesize, compressedsize, hash, patchsize, attribs);
}
