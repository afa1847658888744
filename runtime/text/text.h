// Text utilities of the shared runtime: splitting text at a separator, hex
// and base64 encodings of byte buffers, SHA-1 digests in hex, GUID texts,
// message formatting with numbered inserts, the hash of the maps whose
// text keys ignore case, the escaping of paths put into GLOB patterns, and the
// checked reading of numbers and lines a peer sent. The stores, the server protocols, the filter-log
// parser and the service use them. Where bytes of a text are needed, they
// are its UTF-8 encoding.
//
// Thread-safety: every function is safe from any thread; none keeps state.
#pragma once

#include "runtime/text/base64.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/escape_glob_pattern.h"
#include "runtime/text/format_message_text.h"
#include "runtime/text/guid_text.h"
#include "runtime/text/hash_string.h"
#include "runtime/text/hex.h"
#include "runtime/text/peer_text.h"
#include "runtime/text/sha1_hex.h"
#include "runtime/text/split_string.h"
