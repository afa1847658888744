// BlockList: a list's entries numbered in the order they come, in blocks
// of a fixed count, for the lists of a run's names. An entry stays where
// it is while others come, so a pointer to it holds, and a list of
// hundreds of thousands never holds twice its size while it grows, as a
// vector does when it moves.
//
// Thread-safety: none; the list's own lock covers it. A pointer to an
// entry may be used without that lock while entries are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class T, std::size_t kPerBlock = 1024>
class BlockList {
public:
    // The entry's number.
    std::uint32_t Add(T value)
    {
        if (count % kPerBlock == 0)
            blocks.push_back(std::make_unique<T[]>(kPerBlock));
        blocks.back()[count % kPerBlock] = std::move(value);
        return count++;
    }

    T& operator[](std::uint32_t number) { return blocks[number / kPerBlock][number % kPerBlock]; }
    const T& operator[](std::uint32_t number) const { return blocks[number / kPerBlock][number % kPerBlock]; }
    std::uint32_t size() const { return count; }

private:
    std::vector<std::unique_ptr<T[]>> blocks;
    std::uint32_t count = 0;
};
