// The client side of NTLM: the negotiate message, the server's challenge
// message, and the authenticate message with NTLMv2 responses. Message
// layouts and the response computation follow the published NTLM protocol;
// neither signing nor sealing is negotiated, so no session key is sent.
#pragma once

#include "net/auth/ntlm_crypto.h"

#include <cstdint>
#include <string>

// Unicode or OEM texts, NTLM, always-sign, extended session security,
// target information, 128 and 56 bit.
constexpr std::uint32_t NtlmClientFlags = 0xA0888207;

NtlmBytes BuildNtlmNegotiateMessage();

struct NtlmChallenge {
    std::uint32_t flags = 0;
    std::uint8_t serverChallenge[8] = {};
    // The server's attribute-value pairs, as sent (they go into the response).
    NtlmBytes targetInfo;
    // The server's time stamp from the target information, when it sent one.
    bool hasTimestamp = false;
    std::uint64_t timestamp = 0;
};

// False for a message that is not a challenge message, or whose target
// information is not a list of pairs ended by its end-of-list pair. Target
// information that the message flags but does not hold is taken as absent.
bool ParseNtlmChallengeMessage(const NtlmBytes& message, NtlmChallenge& challenge);

struct NtlmV2Responses {
    NtlmBytes ntResponse; // NTProofStr followed by the client's blob
    NtlmBytes lmResponse; // LMv2, or 24 zero bytes when the server sent a time stamp
};

// responseKey: NTOWFv2; time: FILETIME units (the server's time stamp wins).
bool ComputeNtlmV2Responses(const std::uint8_t responseKey[16], const NtlmChallenge& challenge,
                            const std::uint8_t clientChallenge[8], std::uint64_t time, NtlmV2Responses& responses);

bool BuildNtlmAuthenticateMessage(const NtlmChallenge& challenge, const std::wstring& user,
                                  const std::wstring& domain, const std::wstring& password,
                                  const std::uint8_t clientChallenge[8], std::uint64_t time, NtlmBytes& message);
