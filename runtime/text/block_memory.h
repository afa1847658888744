// BlockMemory: memory for the bytes of a list's names (name_key.h) that
// all go when the list goes, as a run's file set and history details do.
// It is carved from blocks of one size, so that a list of hundreds of
// thousands of names wastes at most the rest of one block, where blocks
// that grow by doubling may leave half the last one unused. A request
// larger than a quarter block gets a block of its own. Freeing a request
// gives nothing back: the blocks go when the memory goes.
//
// Thread-safety: none; the list's own lock covers its memory.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

class BlockMemory : public std::pmr::memory_resource {
public:
    BlockMemory() = default;
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::byte* next = nullptr;
    std::size_t left = 0;
};
