// One version of one backed-up file: a row of the manifest's patches or
// deleted_patches without its file id. The manifest and its text import
// hand versions out as PatchInfo, the file preparation builds the record of
// a new version and the backup session sends its fields.
//
// Two text forms: the patch line this record writes (the text the file
// record checksum runs over) and the servers' colon-separated line that
// ParsePatchLine reads.
//
// Thread-safety: a plain value; ParsePatchLine is a pure function.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct PatchInfo {
    // Room FormatPatchLine writes into; a line with a 40-digit hash has at
    // most 137 characters.
    static constexpr std::size_t kPatchLineBufferSize = 150;

    PatchInfo(std::uint32_t backuptime, std::uint32_t ctime, std::uint32_t mtime, std::int64_t filesize,
              std::int64_t compressedsize, const wxString& hash, std::int64_t patchsize, std::uint32_t attribs)
        : backuptime(backuptime), ctime(ctime), mtime(mtime), filesize(filesize), compressedsize(compressedsize),
          hash(hash), patchsize(patchsize), attribs(attribs)
    {
    }

    // Writes "mtime:ctime:filesize:compressedsize:hash:patchsize:attribs"
    // (attribs in octal, hash as UTF-8, no backup time, no line break),
    // always terminated. Returns the number of characters written, or a
    // negative number when the line did not fit and was cut.
    int FormatPatchLine(char (&buffer)[kPatchLineBufferSize]) const;

    // Seconds since 1970; 0 when unknown.
    std::uint32_t backuptime;
    std::uint32_t ctime;
    std::uint32_t mtime;
    // -1 marks the version that records the file's deletion.
    std::int64_t filesize;
    // -1 for a version sent as a whole file.
    std::int64_t compressedsize;
    // The 20-byte content digest as 40 hexadecimal digits.
    wxString hash;
    std::int64_t patchsize;
    // Windows file attributes.
    std::uint32_t attribs;
};

// The numbers of a version, with the meanings of PatchInfo's fields.
struct PatchNumbers {
    std::uint32_t backuptime = 0;
    std::uint32_t mtime = 0;
    std::uint32_t ctime = 0;
    std::int64_t filesize = 0;
    std::int64_t compressedsize = 0;
    std::int64_t patchsize = 0;
    std::uint32_t attribs = 0;
};

// The values of one of the servers' patch lines; hash points into the line.
struct PatchLineFields {
    PatchNumbers numbers;
    const char* hash = "";
};

// Reads one of the servers' patch lines; the number of ":"-separated
// fields decides which are present:
//   8  backuptime:mtime:ctime:filesize:compressedsize:hash:patchsize:attribs
//   7  backuptime:mtime:filesize:compressedsize:hash:patchsize:patchsize
//   6  backuptime:mtime:filesize:compressedsize:hash:patchsize
//   5  mtime:filesize:compressedsize:hash:patchsize (fewer: its first fields)
// Absent fields are 0; the hash is taken as it stands. A number present is
// read whole and in its field's range, decimal but attribs, which is octal:
// digits only, a "-" before a size's digits. False for nine or more fields
// and for any number that is not so written (empty, a sign where none may
// be, other characters, out of range). The line is cut in place: each ":"
// read becomes a terminator.
bool ParsePatchFields(char* line, PatchLineFields& fields);

// ParsePatchFields as a new record; null where it fails.
std::unique_ptr<PatchInfo> ParsePatchLine(char* line);
