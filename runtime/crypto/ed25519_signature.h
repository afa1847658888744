// Detached Ed25519 signatures, as the openssl program makes them
// ("pkeyutl -sign -rawin"): 64 bytes over the whole of the signed data.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

// True when signature is a valid Ed25519 signature of data by the public key
// in publicKeyPem (a PEM "PUBLIC KEY"); false for any other key type, a
// malformed key or a signature that does not verify.
bool VerifyEd25519Signature(const std::string& data, const std::string& signature, const std::string& publicKeyPem);
