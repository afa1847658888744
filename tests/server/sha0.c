/* SHA-0 (FIPS 180, 1993: SHA-1 without the rotation in the message
   schedule) for the reference server, which loads it with ctypes: no
   library on the test machines offers it any more. */
#include <string.h>

#include "sha0.h"

static uint32_t rotate(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

/* The 80 steps written out, the five words renamed instead of moved and
   the schedule kept in 16 words: several times faster than a loop over a
   schedule of 80, and this is the server's hottest code. */
#define CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define WORD(t)                                                                                                       \
    ((t) < 16 ? w[(t)] : (w[(t) & 15] = w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15]))
#define STEP(a, b, c, d, e, f, k, t)                                                                                  \
    do {                                                                                                              \
        e += rotate(a, 5) + f(b, c, d) + (k) + WORD(t);                                                               \
        b = rotate(b, 30);                                                                                            \
    } while (0)
#define FIVE_STEPS(f, k, t)                                                                                           \
    STEP(a, b, c, d, e, f, k, (t));                                                                                   \
    STEP(e, a, b, c, d, f, k, (t) + 1);                                                                               \
    STEP(d, e, a, b, c, f, k, (t) + 2);                                                                               \
    STEP(c, d, e, a, b, f, k, (t) + 3);                                                                               \
    STEP(b, c, d, e, a, f, k, (t) + 4)

static void compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 | (uint32_t)block[4 * t + 2] << 8 |
               block[4 * t + 3];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    FIVE_STEPS(CHOOSE, 0x5A827999, 0);
    FIVE_STEPS(CHOOSE, 0x5A827999, 5);
    FIVE_STEPS(CHOOSE, 0x5A827999, 10);
    FIVE_STEPS(CHOOSE, 0x5A827999, 15);
    FIVE_STEPS(PARITY, 0x6ED9EBA1, 20);
    FIVE_STEPS(PARITY, 0x6ED9EBA1, 25);
    FIVE_STEPS(PARITY, 0x6ED9EBA1, 30);
    FIVE_STEPS(PARITY, 0x6ED9EBA1, 35);
    FIVE_STEPS(MAJORITY, 0x8F1BBCDC, 40);
    FIVE_STEPS(MAJORITY, 0x8F1BBCDC, 45);
    FIVE_STEPS(MAJORITY, 0x8F1BBCDC, 50);
    FIVE_STEPS(MAJORITY, 0x8F1BBCDC, 55);
    FIVE_STEPS(PARITY, 0xCA62C1D6, 60);
    FIVE_STEPS(PARITY, 0xCA62C1D6, 65);
    FIVE_STEPS(PARITY, 0xCA62C1D6, 70);
    FIVE_STEPS(PARITY, 0xCA62C1D6, 75);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void server_sha0_start(struct server_sha0* hash)
{
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(hash->state, initial, sizeof initial);
    hash->length = 0;
}

void server_sha0_add(struct server_sha0* hash, const unsigned char* data, size_t length)
{
    for (size_t offset = 0; offset < length; offset += 64)
        compress(hash->state, data + offset);
    hash->length += length;
}

void server_sha0_end(struct server_sha0* hash, const unsigned char* rest, size_t rest_length, unsigned char* digest)
{
    const uint64_t bits = (hash->length + rest_length) * 8;
    unsigned char tail[128] = {0};
    memcpy(tail, rest, rest_length);
    tail[rest_length] = 0x80;
    const size_t tailLength = rest_length < 56 ? 64 : 128;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 1 - i] = (unsigned char)(bits >> (8 * i));
    compress(hash->state, tail);
    if (tailLength == 128)
        compress(hash->state, tail + 64);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = (unsigned char)(hash->state[i] >> 24);
        digest[4 * i + 1] = (unsigned char)(hash->state[i] >> 16);
        digest[4 * i + 2] = (unsigned char)(hash->state[i] >> 8);
        digest[4 * i + 3] = (unsigned char)hash->state[i];
    }
}

void server_sha0(const unsigned char* data, size_t length, unsigned char* digest)
{
    struct server_sha0 hash;
    server_sha0_start(&hash);
    const size_t whole = length - length % 64;
    server_sha0_add(&hash, data, whole);
    server_sha0_end(&hash, data + whole, length - whole, digest);
}
