// HTTP authentication of the HTTP client (http_auth.h): Basic, Digest (MD5
// and MD5-sess, qop "auth", client nonces from the random generator) and
// the SSPI packages Negotiate and NTLM, on the server (401) and the proxy
// (407) side. The SSPI stand-in (sspi.h) speaks NTLM with NTLMv2 responses
// (ntlm.h, with MD4 from a library context of its own) and offers it inside
// SPNEGO for Negotiate (spnego.h).
//
// Thread-safety: the answers run on the thread that owns the client; the
// SSPI stand-in is safe from any thread, one handle per thread at a time.
#pragma once

#include "net/auth/auth_param_parser.h"
#include "net/auth/digest_auth.h"
#include "net/auth/http_auth.h"
#include "net/auth/http_auth_schemes.h"
#include "net/auth/ntlm.h"
#include "net/auth/spnego.h"
#include "net/auth/sspi.h"
