// EncodeFullFile: turns the whole content of one open file into a prepared
// record: the file is read through the progress filter (tapped for a new
// block signature when the delta rule gives the file one), passes an MD5
// of the plaintext when backup-time hashes are kept, is enciphered when a
// key schedule is given, and is split into the twelve share files. An
// encrypted (EFS) file is exported raw instead, without signature or MD5.
//
// Thread-safety: runs on the preparation thread only.
#pragma once

#include "service/prepare/encoded_file.h"
#include "service/prepare/encoder_input.h"
#include "service/prepare/prepared_file.h"

#include <memory>

// The file with all its data handed to the share pool, or null after a
// logged error or when the thread was asked to stop (no message then).
// What was built is released on failure, so the share files vanish.
// REQUIRES: input.sharePool.
std::unique_ptr<EncodedFile> BeginFullFile(const EncoderInput& input);
// The same, finished: the record, or null.
std::unique_ptr<PreparedFile> EncodeFullFile(const EncoderInput& input);
