#include "runtime/crypto/vector_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// AVX in the processor and its register state saved by the system.
bool HasAvx()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_AVX) || !(ecx & bit_OSXSAVE))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6) == 0x6; // SSE and AVX state
}

__attribute__((target("avx"))) void ZeroUpper()
{
    _mm256_zeroupper();
}

const bool hasAvx = HasAvx();

} // namespace

void ClearUpperVectorHalves()
{
    if (hasAvx)
        ZeroUpper();
}

#else

void ClearUpperVectorHalves() {}

#endif
