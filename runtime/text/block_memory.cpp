/*
 * Serves small requests by advancing a pointer through a shared block and large ones from separate
 * blocks, which leave that pointer alone.
 */
#include "runtime/text/block_memory.h"

void* BlockMemory::do_allocate(std::size_t bytes, std::size_t alignment)
{
    if (bytes > kBlockSize / 4) {
        // Operator new aligns for every fundamental type.
        blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
        return blocks.back().get();
    }
    void* place = next;
    // Moves place up to the alignment and takes the skipped bytes off left.
    if (!std::align(alignment, bytes, place, left)) {
        blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
        place = blocks.back().get();
        left = kBlockSize;
    }
    next = static_cast<std::byte*>(place) + bytes;
    left -= bytes;
    return place;
}
