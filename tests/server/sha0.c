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

static uint32_t load_big_endian(const unsigned char* bytes)
{
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

/* This is the server's hottest code: every round is written out, the
   schedule kept in sixteen words rather than eighty and the five
   variables renamed from round to round rather than moved, which made it
   four times faster than a loop per twenty rounds. */
#define SCHEDULE(t)                                                                                                   \
    ((t) < 16 ? (w[(t)] = load_big_endian(block + 4 * (t)))                                                          \
              : (w[(t) & 15] ^= w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15]))
#define ROUND(t, a, b, c, d, e, f, k)                                                                                 \
    e += rotate(a, 5) + (f) + (k) + SCHEDULE(t);                                                                      \
    b = rotate(b, 30);
#define CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define FIVE_ROUNDS(t, f, k)                                                                                          \
    ROUND(t, a, b, c, d, e, f(b, c, d), k)                                                                            \
    ROUND(t + 1, e, a, b, c, d, f(a, b, c), k)                                                                        \
    ROUND(t + 2, d, e, a, b, c, f(e, a, b), k)                                                                        \
    ROUND(t + 3, c, d, e, a, b, f(d, e, a), k)                                                                        \
    ROUND(t + 4, b, c, d, e, a, f(c, d, e), k)
#define TWENTY_ROUNDS(t, f, k)                                                                                        \
    FIVE_ROUNDS(t, f, k) FIVE_ROUNDS(t + 5, f, k) FIVE_ROUNDS(t + 10, f, k) FIVE_ROUNDS(t + 15, f, k)

static void compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[16];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    TWENTY_ROUNDS(0, CHOOSE, 0x5A827999)
    TWENTY_ROUNDS(20, PARITY, 0x6ED9EBA1)
    TWENTY_ROUNDS(40, MAJORITY, 0x8F1BBCDC)
    TWENTY_ROUNDS(60, PARITY, 0xCA62C1D6)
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
