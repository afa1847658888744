// The process-wide TLS context as the TLS client reaches it.
#pragma once

#include <cstdint>

#include <openssl/ssl.h>

bool HasSslContext();

// A new session of the context, or nullptr when there is none (or the
// session could not be made). contextState receives the context's state.
SSL* NewSslSession(std::int32_t& contextState);
