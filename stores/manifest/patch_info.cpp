/*
 * Writes and reads the text forms of a version. ParsePatchFields counts the fields of the
 * untouched line, lets FieldOrder choose their meaning by that count, then cuts the line with
 * NextField and parses each piece; ParsePatchLine copies the result into a new PatchInfo. The line
 * must outlive a PatchLineFields, whose hash points into it. FormatPatchLine also writes seven
 * fields, but in another order than the 7-field line read here, so its output would be misread.
 */
#include "stores/manifest/patch_info.h"

#include "runtime/text/peer_text.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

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
    // Seven entries are given; the eighth is zero-filled and so names backuptime, but
    // ParsePatchFields stops at the field count and does not reach it. With six fields the second
    // patchsize is not reached either.
    static const std::array<F, kMaxFields> withBackupTime = {F::backuptime, F::mtime,     F::filesize, F::compressedsize,
                                                             F::hash,       F::patchsize, F::patchsize};
    static const std::array<F, kMaxFields> withoutBackupTime = {F::mtime, F::filesize, F::compressedsize, F::hash,
                                                                F::patchsize};
    if (fieldCount == 8)
        return eight;
    if (fieldCount >= 6)
        return withBackupTime;
    // Fewer than five fields take the front of this order: 120:5000 gives mtime 120 and filesize
    // 5000. An empty line counts as one empty field and fails as mtime.
    return withoutBackupTime;
}

// Returns the field at cursor and moves cursor past its ":", which becomes
// the field's terminator.
std::string_view NextField(char*& cursor)
{
    char* field = cursor;
    char* colon = std::strchr(cursor, ':');
    if (colon) {
        *colon = '\0';
        cursor = colon + 1;
        return std::string_view(field, static_cast<std::size_t>(colon - field));
    }
    cursor += std::strlen(cursor);
    return std::string_view(field, static_cast<std::size_t>(cursor - field));
}

// The attributes are written in octal.
bool ParseOctal(std::string_view text, std::uint32_t& value)
{
    return ParseWholeNumber(text, value, std::uint32_t(0), UINT32_MAX, 8);
}

} // namespace

int PatchInfo::FormatPatchLine(char (&buffer)[kPatchLineBufferSize]) const
{
    const int length = std::snprintf(buffer, sizeof buffer, "%u:%u:%lld:%lld:%s:%lld:%o", mtime, ctime,
                                     static_cast<long long>(filesize), static_cast<long long>(compressedsize),
                                     hash.utf8_str().data(), static_cast<long long>(patchsize), attribs);
    // snprintf returns the length the whole line needs, without its terminator: 149 fits the 150
    // bytes, 150 already loses the last character.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return -1;
    return length;
}

bool ParsePatchFields(char* line, PatchLineFields& fields)
{
    // Counted before NextField turns the colons into terminators. Seven colons separate eight
    // fields, hence the start at 1. A line with too many fields is refused while still uncut.
    std::size_t fieldCount = 1;
    for (const char* c = line; *c; ++c)
        fieldCount += *c == ':';
    if (fieldCount > kMaxFields)
        return false;

    fields = PatchLineFields();
    const auto& order = FieldOrder(fieldCount);
    char* cursor = line;
    for (std::size_t index = 0; index < fieldCount; ++index) {
        const std::string_view text = NextField(cursor);
        bool parsed = true;
        switch (order[index]) {
        case PatchField::backuptime: parsed = ParseWholeNumber(text, fields.numbers.backuptime); break;
        case PatchField::mtime: parsed = ParseWholeNumber(text, fields.numbers.mtime); break;
        case PatchField::ctime: parsed = ParseWholeNumber(text, fields.numbers.ctime); break;
        case PatchField::filesize: parsed = ParseWholeNumber(text, fields.numbers.filesize); break;
        case PatchField::compressedsize: parsed = ParseWholeNumber(text, fields.numbers.compressedsize); break;
        // data() is a C string here because NextField has put a terminator where the colon after
        // the hash was.
        case PatchField::hash: fields.hash = text.data(); break;
        case PatchField::patchsize: parsed = ParseWholeNumber(text, fields.numbers.patchsize); break;
        case PatchField::attribs: parsed = ParseOctal(text, fields.numbers.attribs); break;
        }
        if (!parsed)
            return false;
    }
    return true;
}

std::unique_ptr<PatchInfo> ParsePatchLine(char* line)
{
    PatchLineFields fields;
    if (!ParsePatchFields(line, fields))
        return nullptr;
    const PatchNumbers& n = fields.numbers;
    return std::make_unique<PatchInfo>(n.backuptime, n.ctime, n.mtime, n.filesize, n.compressedsize,
                                       wxString::FromUTF8(fields.hash), n.patchsize, n.attribs);
}
