// The manifest hash a manifest without "_hash" answers: what is compared
// with the servers' hash for a manifest that holds none, and the value the
// engine chains the first hash from. It must not be the SHA-1 of empty
// input, which stands for empty content elsewhere. The loopback reference
// server of the tests (tests/server/manifest_text.py) holds the same value.
#pragma once

inline constexpr char kDefaultManifestHash[] = "0000000000000000000000000000000000000000";
