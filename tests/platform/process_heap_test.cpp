#include "platform/base/last_error.h"
#include "platform/process/process_heap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(ProcessHeap, FreedMemoryBetweenLiveBlocksGoesBack)
{
    // Every other block is freed: the free pages lie between live ones,
    // where the allocator keeps them until the heap is compacted.
    std::vector<std::unique_ptr<char[]>> blocks(4096);
    for (auto& block : blocks)
        block = std::make_unique<char[]>(16384);
    for (size_t index = 0; index < blocks.size(); index += 2)
        blocks[index].reset();

    EXPECT_NE(HeapCompact(GetProcessHeap(), 0), 0u);
}

TEST(ProcessHeap, AnotherHandleIsRefused)
{
    KernelObject other;
    EXPECT_EQ(HeapCompact(&other, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
