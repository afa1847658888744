// SPNEGO framing of the Negotiate package, offering NTLM as the only
// mechanism: the initial token wraps the NTLM negotiate message, the
// server's reply carries its challenge message, and the answer wraps the
// authenticate message. DER is read with bounds checks on every length.
#pragma once

#include "net/auth/ntlm_crypto.h"

// GSS-API initial context token with a NegTokenInit naming NTLM.
NtlmBytes WrapSpnegoInitToken(const NtlmBytes& mechanismToken);

// A NegTokenResp carrying the answer.
NtlmBytes WrapSpnegoResponseToken(const NtlmBytes& mechanismToken);

// The mechanism token of the server's NegTokenResp. False when the token is
// malformed, the server rejected the exchange, chose another mechanism, or
// sent no mechanism token.
bool UnwrapSpnegoResponseToken(const NtlmBytes& token, NtlmBytes& mechanismToken);
