// The steps both encoders share: the values of the new manifest patch
// line and the end of the chain.
#pragma once

#include "platform/files/file_information.h"
#include "service/prepare/encoder_input.h"
#include "service/prepare/share_files.h"
#include "stores/manifest/patch_info.h"

class wxBlowfishOutputStream;

// The attributes the manifest keeps: read-only, hidden, system, archive,
// temporary, compressed, not-content-indexed, encrypted, and the POSIX
// permissions and ownership that ride beside them (file_information.h).
constexpr DWORD kManifestAttributes = 0x6927 | FILE_ATTRIBUTE_POSIX_BITS;

std::uint32_t UnixSeconds(const FILETIME& time);
// The length a size becomes: with a key, padded to the next multiple of 8
// (always 1 to 8 bytes more).
std::int64_t StoredFileSize(std::int64_t size, bool keyed);
// A new patch line's values from the file's attributes, its stored size
// and what the share stream took; hash and patchsize are filled in later.
PatchInfo NewPatchInfo(const WIN32_FILE_ATTRIBUTE_DATA& attributes, std::int64_t fileSize,
                       std::int64_t compressedSize);

// Pushes an event with one 64-bit value when a queue is given.
void PushSizeEvent(HeldStatusQueue* queue, PipeMessageCode code, std::int64_t value);

// Closes the cipher stream (null: none) and ends the share stream: all
// data are handed over, the pool may still be writing them. False, after
// an error naming fileName, when either failed: a record without digests
// would be worthless, so it is never built.
bool EndChain(const wxString& fileName, wxBlowfishOutputStream* cipher, ShareFiles& shares);
