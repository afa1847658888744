// The built-in secrets that every deliverable shares: the value key (56
// printable characters) and value IV (8 decimal digits) of the Blowfish layer
// of protected values, the default data key (56 bytes) that enciphers file
// data for users without a key of their own, and the wrapping keys SS1 to
// SS10 (56 bytes each) that unwrap user keys downloaded from the servers.
//
// They live in the key file "secrets.dat" in the Config folder, readable and
// writable by its owner only (mode 0600; the service runs as root), so that
// an installation can replace them. When the file is missing, the first use
// makes it with the fixed defaults of builtin_secret_defaults.cpp. Every use
// reads the file again, so a replaced file counts at once.
//
// File format: UTF-8 text, one "name=value" line each (LF or CRLF), blank
// lines ignored:
//     valuekey=<the 56 characters>
//     valueiv=<the 8 digits>
//     datakey=<112 hex digits>
//     SS1=<112 hex digits>   ... up to SS10
// valuekey, valueiv and datakey are required; a wrapping key may be left
// out. A file with another name, a repeated name or a value of the wrong form
// is refused as a whole, so that a mistake never half-applies.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

constexpr int wrappingKeyCount = 10;

struct BuiltinSecrets {
    ByteBuffer valueKey;       // the character bytes of the value key
    ByteBuffer valueIv;        // the character bytes of the value IV
    ByteBuffer defaultDataKey;
    ByteBuffer wrappingKeys[wrappingKeyCount]; // SS1 at [0]; empty when left out
};

// The key file: the Config folder and "\secrets.dat"; empty while the Config
// folder is not known.
wxString GetBuiltinSecretsFilePath();

// Reads the key file, making it with the defaults when it is missing. False,
// after a logged error, when it can be neither read nor made, or is malformed.
bool LoadBuiltinSecrets(BuiltinSecrets& secrets);
