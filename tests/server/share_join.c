/* The stream a client fed into its Reed-Solomon splitter, joined from the
   nine data share files, for the reference server, which loads it with
   ctypes beside sha0.c: joined block by block in Python, a gibibyte took
   ten seconds. */
#include <stddef.h>
#include <string.h>

#include "sha0.h"

enum { BLOCK_SIZE = 4608, DATA_SHARES = 9 };

/* Joins the block of the stream at start (whose share pieces begin at
   position in each share file) into out: its length. */
static size_t join_block(const unsigned char* const shares[DATA_SHARES], size_t stream_length, size_t start,
                         size_t position, unsigned char* out)
{
    size_t left = stream_length - start < BLOCK_SIZE ? stream_length - start : BLOCK_SIZE;
    const size_t length = left;
    const size_t piece = (left + DATA_SHARES - 1) / DATA_SHARES;
    for (int share = 0; share < DATA_SHARES && left > 0; ++share) {
        const size_t taken = piece < left ? piece : left;
        memcpy(out, shares[share] + position, taken);
        out += taken;
        left -= taken;
    }
    return length;
}

/* shares: the nine data share files in order, each holding at least the
   shares of stream_length bytes; out: stream_length bytes. */
void server_join_shares(const unsigned char* const shares[DATA_SHARES], size_t stream_length, unsigned char* out)
{
    for (size_t start = 0, position = 0; start < stream_length; start += BLOCK_SIZE, position += BLOCK_SIZE / DATA_SHARES)
        out += join_block(shares, stream_length, start, position, out);
}

/* The SHA-0 digest (20 bytes) of the stream server_join_shares() makes,
   without making it: a block at a time, as a stream of a gibibyte cost
   the memory and its page faults on top of the hash. */
void server_sha0_of_shares(const unsigned char* const shares[DATA_SHARES], size_t stream_length,
                           unsigned char* digest)
{
    /* A whole block is whole hash blocks. */
    _Static_assert(BLOCK_SIZE % 64 == 0, "a block is 64-byte hash blocks");
    unsigned char block[BLOCK_SIZE];
    struct server_sha0 hash;
    server_sha0_start(&hash);
    size_t start = 0, position = 0;
    for (; stream_length - start > BLOCK_SIZE; start += BLOCK_SIZE, position += BLOCK_SIZE / DATA_SHARES)
        server_sha0_add(&hash, block, join_block(shares, stream_length, start, position, block));
    const size_t last = start < stream_length ? join_block(shares, stream_length, start, position, block) : 0;
    const size_t whole = last - last % 64;
    server_sha0_add(&hash, block, whole);
    server_sha0_end(&hash, block + whole, last - whole, digest);
}
