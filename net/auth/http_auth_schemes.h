// HttpAuthSchemes: the bit set of the authentication schemes a reply offers.
#pragma once

#include <cstdint>

enum HttpAuthScheme : std::int32_t {
    HttpAuthBasic = 1,
    HttpAuthDigest = 2,
    HttpAuthNtlm = 4,
    HttpAuthNegotiate = 8,
    HttpAuthSspi = HttpAuthNtlm | HttpAuthNegotiate,
};
using HttpAuthSchemes = std::int32_t;
