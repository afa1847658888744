// The swap files of the kernel's swap list (/proc/swaps), the counterpart
// of the Windows paging files. Swap partitions are devices, not files, and
// are left out.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SwapFile {
    std::wstring path;           // Windows form
    unsigned long long sizeInKb; // as the kernel reports it
};

// The swap files in the list's order; a file without a Windows form on the
// drive map is left out.
std::vector<SwapFile> ListSwapFiles();

// Replaces the text of /proc/swaps behind ListSwapFiles; an empty function
// restores it. For tests only.
void SetSwapListSource(std::function<std::string()> source);
