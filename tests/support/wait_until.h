// Waiting in a test for a state that another thread or process brings
// about: the condition is looked at every millisecond until it holds or
// the bound passes. The bound is generous, never a timing the test relies
// on: only a failing test waits for it.
//
// Thread-safety: the condition must be safe to call from the test's thread.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
