// Where block signatures live: the rdiff column of the file's row in
// state.dat's file_states, holding the whole byte string. Earlier versions
// kept them in an alternate data stream of the file itself,
// "<file>:<product>.RDADS" (with a "<product>.RDADS.TMP" left beside it at
// times); those are read when the database has none, and deleted once the
// signature is stored in the database.
//
// Thread-safety: every call opens its own database connection; safe from
// the preparation and sending threads at once.
#pragma once

#include "service/signatures/signature_layout.h"
#include "service/streams/memory_stream.h"
#include "runtime/text/byte_buffer.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <memory>

// The stored signature of the file: a wxMemoryStream over the database's
// bytes, else a wxWin32InputStream on the legacy stream; null when neither
// exists.
std::unique_ptr<wxInputStream> OpenSignature(const wxString& fileName);

// Reads the stored signature whole: true only with the magic, the header
// and exactly the digests its file size asks for.
bool ReadSignature(const wxString& fileName, SignatureHeader& header, ByteBuffer& digests);

// Loads the stored signature into memory for updating in place: header
// read, signature positioned after it. False when there is none or its
// magic or header is short.
bool LoadSignatureForUpdate(const wxString& fileName, SignatureHeader& header,
                            std::unique_ptr<wxMemoryStream>& signature, std::size_t& digestOffset);

// A new signature in memory with only its block size set, positioned at the
// first digest. False when a write falls short.
bool NewSignature(std::uint32_t blockSize, SignatureHeader& header, std::unique_ptr<wxMemoryStream>& signature,
                  std::size_t& digestOffset);

// Writes header into the signature and stores it for the file (whose row
// must exist); on success deletes the legacy streams. The signature is
// consumed either way. The database's result.
[[nodiscard]] bool StoreSignature(std::unique_ptr<wxMemoryStream> signature, const wxString& fileName,
                    const SignatureHeader& header);

// Deletes the legacy streams of the file where they exist; true when every
// delete tried succeeded.
[[nodiscard]] bool DeleteSignatureStreams(const wxString& fileName);
