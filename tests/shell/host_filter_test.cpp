/*
 * Runs pairs of program and module paths through ClassifyShellHost and checks the host name and
 * mode returned for each. The name is the program's file name in lower case, with .exe added if
 * absent and without the prefix that stands before "shell" in the module's file name.
 */
#include "shell/module/host_filter.h"

#include <gtest/gtest.h>

TEST(HostFilter, ProgramsGetTheirModes)
{
    // With vantorshell.dll the prefix is "vantor", matched in either case, so VantorConf gives
    // conf.exe.
    const struct {
        const wchar_t* program;
        const wchar_t* module;
        const wchar_t* name;
        int mode;
    } cases[] = {
        {L"C:\\Windows\\explorer.exe", L"C:\\p\\vantorshell.dll", L"explorer.exe", ShellHostFull},
        {L"C:\\usr\\lib\\vantor\\vantorexplorer", L"C:\\usr\\lib\\vantor\\vantorshell.dll", L"explorer.exe", ShellHostFull},
        {L"C:\\Program Files\\X\\vantorconf.exe", L"C:\\p\\vantorshell.dll", L"conf.exe", ShellHostFull},
        {L"C:\\t\\conf", L"C:\\t\\vantorshell.dll", L"conf.exe", ShellHostFull},
        {L"C:\\t\\VantorConf", L"C:\\t\\vantorshell.dll", L"conf.exe", ShellHostFull},
        {L"C:\\t\\vantorstat", L"C:\\t\\vantorshell.dll", L"stat.exe", ShellHostRegistrationOnly},
        {L"C:\\t\\vantorbackup", L"C:\\t\\vantorshell.dll", L"backup.exe", ShellHostRegistrationOnly},
        {L"C:\\t\\consent.exe", L"C:\\t\\vantorshell.dll", L"consent.exe", ShellHostMinimal},
        {L"C:\\t\\notepad", L"C:\\t\\vantorshell.dll", L"notepad.exe", ShellHostRefused},
        // Without "shell" in the module's name nothing is cut.
        {L"C:\\t\\vantorconf", L"C:\\t\\vantorext.dll", L"vantorconf.exe", ShellHostRefused},
    };
    for (const auto& entry : cases) {
        const ShellHost host = ClassifyShellHost(entry.program, entry.module);
        // The streamed path tells which row failed, since the loop runs on after a mismatch.
        EXPECT_EQ(host.name, entry.name) << entry.program;
        EXPECT_EQ(host.mode, entry.mode) << entry.program;
    }
}
