// The Reed-Solomon coding library the service imports: each block of at
// most blockSize bytes becomes dataShares data shares and parityShares
// parity shares of ceil(length / dataShares) bytes each. The coding is
// systematic (the data shares are the block itself, cut in order, the last
// one zero-padded) over a Cauchy generator matrix, with no header, which is
// the layout the servers decode. Built on the erasure coding of ISA-L.
//
// Users: the share stream (encoding) and the file preparation (one context
// per preparation thread); the service start and stop call the global pair.
//
// Thread-safety: rs_global_init and rs_global_free are called once each by
// the process; encoding only reads a context, so the workers of one
// preparation thread share its context.
#pragma once

#include <cstddef>

constexpr int kRsMaxShares = 12;

struct rs_context {
    // Releases a share buffer, and then the array, that rs_encode returned.
    void (*release)(void* buffer);
    int data_shares;
    int parity_shares;
    int block_size;
    // The coding tables of the parity rows of the generator matrix.
    unsigned char* parity_tables;
};

// Once per process before any context is made; 0 on success.
int rs_global_init();
// After the last context is freed.
void rs_global_free();

// A coding context, or null when the global state is not initialised or the
// share counts are out of range (at least one data share, at most
// kRsMaxShares in all).
rs_context* rs_init(int dataShares, int parityShares, int blockSize);
void rs_free(rs_context* context);

// Encodes length bytes (1 .. block size): an array of data + parity share
// buffers of *shareLength bytes each, or null when the length is out of
// range or memory is short. The caller releases each buffer and then the
// array through context->release.
unsigned char** rs_encode(rs_context* context, const unsigned char* data, int length, int* shareLength);
// The same shares written to the caller's buffers shares[0 .. data + parity
// - 1], without allocating: 0 on success, -1 when the length is out of
// range. REQUIRES: each buffer holds ceil(length / data shares) bytes.
int rs_encode_into(const rs_context* context, const unsigned char* data, int length, unsigned char* const* shares,
                   int* shareLength);
