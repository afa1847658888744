// Opening a program as the shell does: detached, with its arguments and no
// shell, and only a trusted file.
#include "platform/base/last_error.h"
#include "platform/shell/shell_execute.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

TEST(ShellExecuteTest, OpensOnlyTrustedProgramsWithTheirArguments)
{
    TestRoot root;
    // A recorder of its arguments, one per line in brackets.
    root.WriteFile("programs/recorder", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " +
                                            root.Posix("record.tmp") + "\nmv " + root.Posix("record.tmp") + " " +
                                            root.Posix("record") + "\n");
    chmod(root.Posix("programs").c_str(), 0755);
    chmod(root.Posix("programs/recorder").c_str(), 0755);

    EXPECT_GT(ShellExecuteW(nullptr, L"open", L"C:\\programs\\recorder", L"/restore \"a b\" ;rm", nullptr,
                            SW_SHOWNORMAL),
              32);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(root.Posix("record")) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(root.ReadFile("record"), "[/restore]\n[a b]\n[;rm]\n");

    EXPECT_EQ(ShellExecuteW(nullptr, L"edit", L"C:\\programs\\recorder", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecuteW(nullptr, L"open", L"C:\\programs\\missing", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_FNF);
    // Others may write it: not run.
    chmod(root.Posix("programs/recorder").c_str(), 0777);
    EXPECT_EQ(ShellExecuteW(nullptr, L"open", L"C:\\programs\\recorder", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_ACCESSDENIED);
}

} // namespace
