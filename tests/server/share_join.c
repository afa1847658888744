/* The stream a client fed into its Reed-Solomon splitter, joined from the
   nine data share files, for the reference server, which loads it with
   ctypes beside sha0.c: joined block by block in Python, a gibibyte took
   ten seconds. */
#include <stddef.h>
#include <string.h>

enum { BLOCK_SIZE = 4608, DATA_SHARES = 9 };

/* shares: the nine data share files in order, each holding at least the
   shares of stream_length bytes; out: stream_length bytes. */
void server_join_shares(const unsigned char* const shares[DATA_SHARES], size_t stream_length, unsigned char* out)
{
    size_t position = 0;
    for (size_t start = 0; start < stream_length; start += BLOCK_SIZE) {
        size_t left = stream_length - start < BLOCK_SIZE ? stream_length - start : BLOCK_SIZE;
        const size_t piece = (left + DATA_SHARES - 1) / DATA_SHARES;
        for (int share = 0; share < DATA_SHARES && left > 0; ++share) {
            const size_t length = piece < left ? piece : left;
            memcpy(out, shares[share] + position, length);
            out += length;
            left -= length;
        }
        position += piece;
    }
}
