// Process-wide settings sections. Each group of typed accessors (options,
// state, scheduling) reads through one SettingsSection object of its own,
// created by the group's Init function at start-up or, when a program never
// called it (small programs and tests that only open the log), on first use.
// The process deletes them all at exit with DeleteSettingsSections.
//
// Thread-safety: Get may be called from many threads at once and creates
// the section exactly once. DeleteSettingsSections REQUIRES that no thread
// uses a process-wide section any longer.
#pragma once

#include "runtime/settings/settings_section.h"

#include <atomic>

class ProcessSection {
public:
    // machineScope: the section protects its values for the whole machine
    // rather than for the calling account ("userinfo" is the exception).
    constexpr explicit ProcessSection(const wchar_t* sectionName, bool machineScope = true)
        : sectionName(sectionName), machineScope(machineScope)
    {
    }
    ProcessSection(const ProcessSection&) = delete;
    ProcessSection& operator=(const ProcessSection&) = delete;

    // The section, created when it does not exist yet.
    SettingsSection& Get();

private:
    friend void DeleteSettingsSections();

    const wchar_t* const sectionName;
    const bool machineScope;
    std::atomic<SettingsSection*> section{nullptr};
};

// Deletes every process-wide section that was created; a later Get creates
// its section afresh (a test that moves to another machine root).
void DeleteSettingsSections();
