/* SHA-0 (FIPS 180, 1993: SHA-1 without the rotation in the message
   schedule) for the reference server, which loads it with ctypes: no
   library on the test machines offers it any more. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

static uint32_t rotate(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

static void compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 | (uint32_t)block[4 * t + 2] << 8 |
               block[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    /* Four loops rather than a branch per step: this is the server's
       hottest code. */
#define STEP(f, k)                                                                                                    \
    do {                                                                                                              \
        const uint32_t next = rotate(a, 5) + (f) + e + (k) + w[t];                                                    \
        e = d;                                                                                                        \
        d = c;                                                                                                        \
        c = rotate(b, 30);                                                                                            \
        b = a;                                                                                                        \
        a = next;                                                                                                     \
    } while (0)
    int t = 0;
    for (; t < 20; ++t)
        STEP(d ^ (b & (c ^ d)), 0x5A827999);
    for (; t < 40; ++t)
        STEP(b ^ c ^ d, 0x6ED9EBA1);
    for (; t < 60; ++t)
        STEP((b & c) | (d & (b | c)), 0x8F1BBCDC);
    for (; t < 80; ++t)
        STEP(b ^ c ^ d, 0xCA62C1D6);
#undef STEP
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

/* digest: 20 bytes, big-endian words. */
void server_sha0(const unsigned char* data, size_t length, unsigned char* digest)
{
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t whole = length - length % 64;
    for (size_t offset = 0; offset < whole; offset += 64)
        compress(state, data + offset);
    unsigned char tail[128] = {0};
    const size_t rest = length - whole;
    memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    const size_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = (uint64_t)length * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 1 - i] = (unsigned char)(bits >> (8 * i));
    compress(state, tail);
    if (tailLength == 128)
        compress(state, tail + 64);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = (unsigned char)(state[i] >> 24);
        digest[4 * i + 1] = (unsigned char)(state[i] >> 16);
        digest[4 * i + 2] = (unsigned char)(state[i] >> 8);
        digest[4 * i + 3] = (unsigned char)state[i];
    }
}
