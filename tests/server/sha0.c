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

static void compress_portably(uint32_t state[5], const unsigned char* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64)
        compress(state, data);
}

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#include <stdlib.h>

/* The groups of four steps from first up to end, of one step function,
   each group's E made from A to D before the group ahead of it. */
#define GROUPS(first, end, function)                                                                                  \
    for (int group = (first); group < (end); ++group) {                                                               \
        const __m128i e = _mm_sha1nexte_epu32(before, WORDS(group));                                                 \
        before = abcd;                                                                                                \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (function));                                                             \
    }

/* The same 80 steps on the processor's SHA instructions: their rounds are
   SHA-0's as well, only the schedule differs (no rotation), so it is worked
   out without their schedule instructions. Nearly twice as fast as the
   steps above, in the server's checks of what backups send and of what
   restores return. */
__attribute__((target("sha,ssse3,sse4.1"))) static void compress_on_extensions(uint32_t state[5],
                                                                         const unsigned char* data, size_t blocks)
{
    __m128i abcd = _mm_set_epi32((int)state[0], (int)state[1], (int)state[2], (int)state[3]);
    __m128i e_last = _mm_set_epi32((int)state[4], 0, 0, 0);
    const __m128i big_endian = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    for (; blocks > 0; --blocks, data += 64) {
        /* The schedule four words at a time, word t in lane t % 4: W[t] is
           W[t-16] ^ W[t-14] ^ W[t-8] ^ W[t-3], and the group's last word
           takes its W[t-3] from the group's first. */
        __m128i w[20];
        for (int group = 0; group < 4; ++group)
            w[group] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * group)), big_endian);
        for (int group = 4; group < 20; ++group) {
            const __m128i apart = _mm_xor_si128(w[group - 4], _mm_alignr_epi8(w[group - 3], w[group - 4], 8));
            const __m128i sum = _mm_xor_si128(apart, _mm_xor_si128(w[group - 2], _mm_srli_si128(w[group - 1], 4)));
            w[group] = _mm_xor_si128(sum, _mm_slli_si128(sum, 12));
        }
        /* The first word of a group of four, like A, goes in the highest
           lane. */
#define WORDS(group) _mm_shuffle_epi32(w[group], 0x1B)
        const __m128i abcd_start = abcd;
        const __m128i e_start = e_last;
        __m128i before = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e_start, WORDS(0)), 0);
        GROUPS(1, 5, 0)
        GROUPS(5, 10, 1)
        GROUPS(10, 15, 2)
        GROUPS(15, 20, 3)
#undef WORDS
        e_last = _mm_sha1nexte_epu32(before, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    state[0] = (uint32_t)_mm_extract_epi32(abcd, 3);
    state[1] = (uint32_t)_mm_extract_epi32(abcd, 2);
    state[2] = (uint32_t)_mm_extract_epi32(abcd, 1);
    state[3] = (uint32_t)_mm_extract_epi32(abcd, 0);
    state[4] = (uint32_t)_mm_extract_epi32(e_last, 3);
}
#undef GROUPS

static void (*compress_blocks)(uint32_t state[5], const unsigned char* data, size_t blocks) = compress_portably;

/* SERVER_SHA0_PORTABLE in the environment when the library is loaded keeps
   the portable steps, so that a test may compare the two. */
__attribute__((constructor)) static void choose_steps(void)
{
    unsigned eax, ebx, ecx, edx;
    if (getenv("SERVER_SHA0_PORTABLE") || !__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3) ||
        !(ecx & bit_SSE4_1) || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || !(ebx & bit_SHA))
        return;
    compress_blocks = compress_on_extensions;
}
#else
#define compress_blocks compress_portably
#endif

void server_sha0_start(struct server_sha0* hash)
{
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(hash->state, initial, sizeof initial);
    hash->length = 0;
}

void server_sha0_add(struct server_sha0* hash, const unsigned char* data, size_t length)
{
    compress_blocks(hash->state, data, length / 64);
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
    compress_blocks(hash->state, tail, tailLength / 64);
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
