// The signed manifest of a client update: what the publisher's signature
// binds together, so that a server can neither re-offer an older release
// as a new one nor start a release with arguments of its own.
//
// The manifest is UTF-8 text of at most MaxUpdateManifestSize bytes, one
// field a line, each line ended by "\n", in this order:
//     name <the update's file name as published: letters, digits, "-", "_", ".">
//     version <a.b.c.d, four decimal numbers of 0 to 65535>
//     sha256 <the update's SHA-256, 64 lower-case hex digits>
//     argument <one argument the update is started with>   (none or more)
// and nothing else. Its detached signature is the raw 64-byte Ed25519
// signature of those exact bytes ("openssl pkeyutl -sign -rawin") by the
// publisher's key, whose public half is installed with the programs.
// Every argument must be one that the branding allows (text 1864: the
// allowed arguments separated by blanks), and the version must be newer
// than the product version of this build.
//
// Thread-safety: pure functions; the branding library must be loaded.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t MaxUpdateManifestSize = 4 * 1024;
constexpr std::size_t MaxUpdateSignatureSize = 4 * 1024;

struct UpdateManifest {
    wxString name;
    std::uint64_t version = 0;
    wxString sha256;
    std::vector<wxString> arguments;
};

// Fills manifest when signature verifies text by the public key in
// publicKeyPem (PEM) and text is a well-formed manifest of a newer version
// whose arguments the branding allows; otherwise false with the reason.
bool VerifyUpdateManifest(const std::string& text, const std::string& signature, const std::string& publicKeyPem,
                          UpdateManifest& manifest, wxString& reason);
