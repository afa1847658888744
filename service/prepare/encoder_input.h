// What both encoders take: one open file, how to read and encipher it,
// and the running state of its manifest record.
#pragma once

#include "platform/files/files.h"
#include "platform/reed_solomon/reed_solomon.h"
#include "service/streams/held_status_queue.h"

#include <openssl/blowfish.h>
#include <wx/string.h>

#include <cstdint>

class SharePool;

struct EncoderInput {
    // The file's name as the manifest knows it.
    wxString fileName;
    // The preparation thread's pool, which codes and writes the shares; it
    // must outlive the encoded file. Null: the one-call encoders make a
    // pool of their own over rsContext for the file.
    SharePool* sharePool = nullptr;
    rs_context* rsContext = nullptr;
    // The open file; not owned.
    HANDLE file = INVALID_HANDLE_VALUE;
    // The raw export context of an encrypted file (full copies only), or
    // null; not owned.
    void* rawContext = nullptr;
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // Null: no encryption. Must outlive the encoded file: the pool's
    // workers encipher with it.
    const BF_KEY* keySchedule = nullptr;
    // FILETIME of this version.
    std::int64_t backupTime = 0;
    // Null: no events. The preparation thread's own: events go on together.
    HeldStatusQueue* statusQueue = nullptr;
    // Whether the plaintext MD5 is kept (option savebackuptimehashes), read
    // once per run by the caller; the one-call encoders read the option.
    bool keepPlainMd5 = false;
    // The CRC-32C register of the file's record, continued with the new
    // patch line once the shares are written. REQUIRES: not null; read
    // when the encoder begins.
    std::uint32_t* crcState = nullptr;
};
