/*
 * Four threads create delete-on-close files and hand the handles to CloseLater; once WaitClosed
 * returns, a path that still has attributes fails the test.
 */
#include "service/streams/share_file_closer.h"

#include "platform/files/files.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring ShareName(int thread, int file)
{
    // Both numbers go into the name, so the 1200 files have distinct paths, from share.0.0 to
    // share.3.299.
    return L"C:\\share." + std::to_wstring(thread) + L"." + std::to_wstring(file);
}

TEST(ShareFileCloser, EveryFileHandedOverFromAnyThreadIsClosed)
{
    // Named files that go with their handle's close, from four threads at
    // once, more than one closing pass takes.
    TestRoot root;
    constexpr int kThreads = 4, kFiles = 300;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread] {
            for (int file = 0; file < kFiles; ++file) {
                HANDLE share = CreateFileW(ShareName(thread, file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                // A failed assertion returns from this lambda only: the other threads carry on.
                ASSERT_NE(share, INVALID_HANDLE_VALUE);
                ShareFileCloser::CloseLater(share);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Called after the joins, when no thread can hand over another file that the checks below
    // would still find.
    ShareFileCloser::WaitClosed();
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int file = 0; file < kFiles; ++file)
            ASSERT_EQ(GetFileAttributesW(ShareName(thread, file).c_str()), INVALID_FILE_ATTRIBUTES) << thread << file;
    }
}

} // namespace
