/*
 * Computes SHA-0 digests of data that arrives in pieces. Sha0Init sets the start state, Sha0Update
 * may be called repeatedly, and Sha0Final pads the message and writes the digest; the context must
 * be initialized again before another message. Update keeps an incomplete block in the context and
 * hands whole 64-byte blocks to processBlocks, a function pointer chosen by processor features.
 * Both block functions work on the same five state words.
 */
#include "runtime/crypto/sha0.h"

#include "runtime/crypto/vector_state.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VANTOR_SHA0_X86 1
#endif

// SHA-0 differs from SHA-1 only in its message schedule, which lacks the
// one-bit rotation. The rounds are the same, so on processors with the SHA
// extensions the schedule is computed with vector XORs and the rounds run
// on the SHA-1 round instructions; elsewhere a plain unrolled version runs.

namespace {

using BlockFunction = void (*)(std::uint32_t (&state)[5], const unsigned char* data, std::size_t blocks);

std::uint32_t LoadBigEndian(const unsigned char* bytes)
{
    // Assembling from single bytes makes the result independent of host byte order and alignment:
    // 01 02 03 04 gives 0x01020304.
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

void StoreBigEndian(std::uint32_t value, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

constexpr std::uint32_t Rotate(std::uint32_t value, int bits)
{
    // Bits must be from 1 to 31, because shifting a 32-bit value by 32 is undefined.
    return (value << bits) | (value >> (32 - bits));
}

// One round on five named variables; the callers rotate the names instead
// of moving values, so the compiler keeps all five in registers.
#define VANTOR_SHA0_STEP(a, b, c, d, e, f, k, word)           \
    e += Rotate(a, 5) + (f) + (k) + (word);                  \
    b = Rotate(b, 30);
// After five rounds each name is back in its starting role, which is why the loops step by 5 and
// need no moves between passes.
#define VANTOR_SHA0_FIVE(t, f, k)                                                \
    VANTOR_SHA0_STEP(a, b, c, d, e, f(b, c, d), k, w[t])                         \
    VANTOR_SHA0_STEP(e, a, b, c, d, f(a, b, c), k, w[t + 1])                     \
    VANTOR_SHA0_STEP(d, e, a, b, c, f(e, a, b), k, w[t + 2])                     \
    VANTOR_SHA0_STEP(c, d, e, a, b, f(d, e, a), k, w[t + 3])                     \
    VANTOR_SHA0_STEP(b, c, d, e, a, f(c, d, e), k, w[t + 4])

// Takes the bit of y where x is 1 and that of z where x is 0: x 1100, y 1010 and z 0110 give 1010.
constexpr std::uint32_t Choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr std::uint32_t Parity(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
// A result bit is 1 when at least two inputs have it: 1100, 1010 and 0110 give 1110.
constexpr std::uint32_t Majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

void PortableBlocks(std::uint32_t (&state)[5], const unsigned char* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBigEndian(data + 4 * t);
        // The first of these is w[16] = w[13] ^ w[8] ^ w[2] ^ w[0].
        for (int t = 16; t < 80; ++t)
            w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 20; t += 5) {
            VANTOR_SHA0_FIVE(t, Choose, 0x5A827999)
        }
        for (int t = 20; t < 40; t += 5) {
            VANTOR_SHA0_FIVE(t, Parity, 0x6ED9EBA1)
        }
        for (int t = 40; t < 60; t += 5) {
            VANTOR_SHA0_FIVE(t, Majority, 0x8F1BBCDC)
        }
        for (int t = 60; t < 80; t += 5) {
            VANTOR_SHA0_FIVE(t, Parity, 0xCA62C1D6)
        }
        // Added to the old state, not stored over it; the next block starts from these sums.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef VANTOR_SHA0_FIVE
#undef VANTOR_SHA0_STEP

#ifdef VANTOR_SHA0_X86

// Words t..t+3 of the schedule in lanes 0..3, from the four vectors before.
// The W[t-3] term of lane 3 is W[t], so lane 0's result is folded in last.
__attribute__((target("sse4.1"))) inline __m128i NextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4)
{
    // The byte shift joins the upper half of w16 with the lower half of w12, which lines up
    // W[t-14] to W[t-11] with W[t-16] to W[t-13].
    __m128i words = _mm_xor_si128(w16, _mm_alignr_epi8(w12, w16, 8));
    // Shifting w4 down by one lane gives W[t-3] to W[t-1] and a zero, so lane 3 still lacks one
    // term.
    words = _mm_xor_si128(words, _mm_xor_si128(w8, _mm_srli_si128(w4, 4)));
    // Moves lane 0, the finished W[t], into lane 3 and leaves the other lanes as they are.
    return _mm_xor_si128(words, _mm_slli_si128(words, 12));
}

__attribute__((target("sha,sse4.1"))) void ShaExtensionBlocks(std::uint32_t (&state)[5], const unsigned char* data,
                                                               std::size_t blocks)
{
    ClearUpperVectorHalves();
    // Reverses the bytes inside each 32-bit lane, as the message words are big-endian.
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    // The round instructions want A in the top lane and W[t] in the top lane.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; blocks > 0; --blocks, data += 64) {
        // Twenty vectors of four words hold the 80 schedule words.
        __m128i w[20];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        for (int i = 4; i < 20; ++i)
            w[i] = NextWords(w[i - 4], w[i - 3], w[i - 2], w[i - 1]);
        // Reversed only after the whole schedule is done, because NextWords relies on the earliest
        // word being in lane 0.
        for (__m128i& words : w)
            words = _mm_shuffle_epi32(words, 0x1B);

        const __m128i abcdStart = abcd;
        // Kept for the end of the block, where one sha1nexte both derives the final E from the A
        // of four rounds before and adds this starting value.
        const __m128i eStart = e0;
        // The first group adds E directly, because it is already a true E value; the later groups
        // must derive theirs.
        __m128i e = _mm_add_epi32(e0, w[0]);
        __m128i abcdBefore = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
// E after four rounds is the A from before them, rotated by 30. The instruction does that rotation
// and adds the next words, so abcdBefore has to lag one group behind abcd.
#define VANTOR_SHA0_ROUNDS(i, f)                           \
    e = _mm_sha1nexte_epu32(abcdBefore, w[i]);             \
    abcdBefore = abcd;                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, e, f);
        // The second argument selects round function and constant and must be a compile-time
        // value; it changes after each 20 rounds, at groups 5, 10 and 15.
        VANTOR_SHA0_ROUNDS(1, 0) VANTOR_SHA0_ROUNDS(2, 0) VANTOR_SHA0_ROUNDS(3, 0) VANTOR_SHA0_ROUNDS(4, 0)
        VANTOR_SHA0_ROUNDS(5, 1) VANTOR_SHA0_ROUNDS(6, 1) VANTOR_SHA0_ROUNDS(7, 1) VANTOR_SHA0_ROUNDS(8, 1)
        VANTOR_SHA0_ROUNDS(9, 1) VANTOR_SHA0_ROUNDS(10, 2) VANTOR_SHA0_ROUNDS(11, 2) VANTOR_SHA0_ROUNDS(12, 2)
        VANTOR_SHA0_ROUNDS(13, 2) VANTOR_SHA0_ROUNDS(14, 2) VANTOR_SHA0_ROUNDS(15, 3) VANTOR_SHA0_ROUNDS(16, 3)
        VANTOR_SHA0_ROUNDS(17, 3) VANTOR_SHA0_ROUNDS(18, 3) VANTOR_SHA0_ROUNDS(19, 3)
#undef VANTOR_SHA0_ROUNDS
        e0 = _mm_sha1nexte_epu32(abcdBefore, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool HasShaExtensions()
{
    unsigned eax, ebx, ecx, edx;
    // The byte shuffle and alignment need SSSE3 and the lane extraction SSE4.1, so the SHA bit
    // alone is not enough.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSE4_1) || !(ecx & bit_SSSE3))
        return false;
    // Fails when the processor has no leaf 7, and then the portable version is used.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return ebx & bit_SHA;
}

BlockFunction ChooseBlockFunction()
{
    return HasShaExtensions() ? ShaExtensionBlocks : PortableBlocks;
}

#else

BlockFunction ChooseBlockFunction()
{
    return PortableBlocks;
}

#endif

// Chosen once during static initialization, so hashing must not start before that has run.
const BlockFunction processBlocks = ChooseBlockFunction();

} // namespace

void Sha0Init(Sha0Context& context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.state[4] = 0xC3D2E1F0;
    context.length = 0;
    context.used = 0;
}

void Sha0Update(Sha0Context& context, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    context.length += size;
    if (context.used > 0) {
        // Fills up the block left by earlier calls first. With 60 bytes held and 200 new ones, 4
        // complete it, 192 of the remaining 196 are processed as three blocks and 4 are kept.
        const std::size_t taken = std::min(size, sizeof context.block - context.used);
        std::memcpy(context.block + context.used, bytes, taken);
        context.used += taken;
        bytes += taken;
        size -= taken;
        if (context.used < sizeof context.block)
            return;
        processBlocks(context.state, context.block, 1);
        context.used = 0;
    }
    const std::size_t whole = size / 64;
    if (whole > 0)
        processBlocks(context.state, bytes, whole);
    // Leaves used between 0 and 63, which Sha0Final relies on for its padding.
    context.used = size % 64;
    std::memcpy(context.block, bytes + whole * 64, context.used);
}

void Sha0Final(unsigned char (&digest)[kSha0DigestLength], Sha0Context& context)
{
    // Taken before the padding goes through Sha0Update, which would add it to the length.
    const std::uint64_t bits = context.length * 8;
    unsigned char tail[128] = {0x80};
    // The 8-byte length must end a block. With 3 bytes held, 53 bytes of padding complete one
    // block; with 60 held it no longer fits, and 60 bytes carry it to the end of a second one.
    const std::size_t padding = (context.used < 56 ? 56 : 120) - context.used;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // Ends exactly on a block boundary, so the last block is processed here and the state is
    // final.
    Sha0Update(context, tail, padding + 8);
    for (int i = 0; i < 5; ++i)
        StoreBigEndian(context.state[i], digest + 4 * i);
}
