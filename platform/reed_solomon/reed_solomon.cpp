/*
 * Cuts a block into equal data shares and computes parity shares from them with ISA-L. A context
 * holds the share counts and the parity tables worked out once by rs_init; both encoding calls
 * only read it. rs_encode allocates the shares and leaves the coding to rs_encode_into, which
 * works on buffers the caller already has.
 */
#include "platform/reed_solomon/reed_solomon.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Only a gate: rs_init refuses while the count is not positive, and no other state hangs on it.
std::atomic<int> globalUsers{0};

void ReleaseBuffer(void* buffer)
{
    std::free(buffer);
}

// Frees what was allocated of a share array before a failure.
unsigned char** AbandonShares(unsigned char** shares, int allocated)
{
    // Only the entries below allocated are freed, since the rest of the array was never filled in.
    for (int i = 0; i < allocated; ++i)
        std::free(shares[i]);
    std::free(shares);
    return nullptr;
}

} // namespace

int rs_global_init()
{
    ++globalUsers;
    return 0;
}

void rs_global_free()
{
    --globalUsers;
}

rs_context* rs_init(int dataShares, int parityShares, int blockSize)
{
    if (globalUsers.load() <= 0 || dataShares < 1 || parityShares < 0 || dataShares + parityShares > kRsMaxShares ||
        blockSize < 1)
        return nullptr;
    const int totalShares = dataShares + parityShares;
    auto* context = static_cast<rs_context*>(std::calloc(1, sizeof(rs_context)));
    if (!context)
        return nullptr;
    context->release = ReleaseBuffer;
    context->data_shares = dataShares;
    context->parity_shares = parityShares;
    context->block_size = blockSize;
    // ec_init_tables takes 32 bytes per coefficient; never allocate 0 bytes.
    context->parity_tables = static_cast<unsigned char*>(std::malloc(32 * dataShares * parityShares + 1));
    // With 4 data and 2 parity shares the matrix has 6 rows of 4 bytes. The parity rows start at
    // byte 16, and their tables take 32 * 4 * 2 = 256 bytes.
    unsigned char matrix[kRsMaxShares * kRsMaxShares];
    if (!context->parity_tables) {
        std::free(context);
        return nullptr;
    }
    // The first dataShares rows are the identity, so the code is systematic.
    gf_gen_cauchy1_matrix(matrix, totalShares, dataShares);
    if (parityShares > 0)
        ec_init_tables(dataShares, parityShares, matrix + dataShares * dataShares, context->parity_tables);
    return context;
}

void rs_free(rs_context* context)
{
    if (!context)
        return;
    std::free(context->parity_tables);
    std::free(context);
}

int rs_encode_into(const rs_context* context, const unsigned char* data, int length, unsigned char* const* shares,
                   int* shareLength)
{
    if (!context || !data || length < 1 || length > context->block_size)
        return -1;
    const int dataShares = context->data_shares;
    const int totalShares = dataShares + context->parity_shares;
    // Rounds up: 10 bytes over 3 data shares give 4 bytes per share.
    const int shareBytes = (length + dataShares - 1) / dataShares;
    // ISA-L takes the data and the parity buffers as two pointer arrays; here they are the two
    // halves of one array, data first.
    unsigned char* pointers[kRsMaxShares];
    for (int i = 0; i < totalShares; ++i)
        pointers[i] = shares[i];
    for (int i = 0; i < dataShares; ++i) {
        const int offset = i * shareBytes;
        // For 10 bytes in 3 shares this is 4, 4 and 2, and the last share gets 2 zero bytes. A
        // short block can run out earlier: 5 bytes in 4 shares of 2 give 2, 2, 1 and then length -
        // offset = -1, clamped to 0, so the fourth share is all zeros.
        const int taken = std::clamp(length - offset, 0, shareBytes);
        if (taken > 0)
            std::memcpy(pointers[i], data + offset, taken);
        std::memset(pointers[i] + taken, 0, shareBytes - taken);
    }
    if (context->parity_shares > 0)
        ec_encode_data(shareBytes, dataShares, context->parity_shares, context->parity_tables, pointers,
                       pointers + dataShares);
    *shareLength = shareBytes;
    return 0;
}

unsigned char** rs_encode(rs_context* context, const unsigned char* data, int length, int* shareLength)
{
    if (!context || !data || length < 1 || length > context->block_size)
        return nullptr;
    const int dataShares = context->data_shares;
    const int totalShares = dataShares + context->parity_shares;
    // Must stay the same formula as in rs_encode_into, which writes this many bytes into each
    // buffer allocated below.
    const int shareBytes = (length + dataShares - 1) / dataShares;

    auto** shares = static_cast<unsigned char**>(std::malloc(totalShares * sizeof(unsigned char*)));
    if (!shares)
        return nullptr;
    for (int i = 0; i < totalShares; ++i) {
        shares[i] = static_cast<unsigned char*>(std::malloc(shareBytes));
        if (!shares[i])
            return AbandonShares(shares, i);
    }
    // The result needs no check, because the same conditions were tested at the top.
    rs_encode_into(context, data, length, shares, shareLength);
    return shares;
}
