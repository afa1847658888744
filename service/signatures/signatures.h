// Block signatures: for files the change journal cannot follow (network
// shares, files deleted and created again) and for large files, the SHA-0
// of each fixed-size block of the version last sent, with a header naming
// that version. The patch encoder makes or updates them while it reads a
// file, the sender stores them once the servers took the version, and the
// rebase check and the filter handler's recovery read them.
//
// Users: the encoders, file preparation, the sender, the filter handler.
// Thread-safety: signatures in memory belong to one thread; the digest
// stream hashes large blocks on a thread of its own, which ends with it
// (block_hasher.h); storage calls open connections of their own
// (signature_store.h).
#pragma once

#include "service/signatures/delta_rule.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/signatures/signature_layout.h"
#include "service/signatures/signature_store.h"
#include "service/signatures/signature_update.h"
