// Clearing the upper halves of the vector registers before legacy SSE code.
// Wide-vector code that returns without clearing them (the Reed-Solomon
// library's AVX-512 coder, C library copies) leaves them dirty for the
// rest of the thread's life, and every legacy SSE instruction after that
// pays for merging them: the SHA extension code of our SHA-0 and of
// OpenSSL's SHA-1 ran three times slower on the share pool's workers and
// the signature hasher. Such code calls this first; it costs one
// instruction, and nothing where the processor has no AVX.
//
// Thread-safety: acts on the calling thread's registers only.
#pragma once

void ClearUpperVectorHalves();
