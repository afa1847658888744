/*
 * Creates a settings section on first demand through a double-checked atomic pointer and records
 * its owner, so that DeleteSettingsSections can empty the same pointers and free the objects under
 * the same lock.
 */
#include "runtime/settings/process_section.h"

#include <mutex>
#include <vector>

namespace {

// Guards creation and deletion; reads of an existing section take no lock.
std::mutex creationLock;

// REQUIRES: creationLock held.
std::vector<ProcessSection*>& CreatedSections()
{
    static std::vector<ProcessSection*> created;
    return created;
}

} // namespace

SettingsSection& ProcessSection::Get()
{
    if (SettingsSection* existing = section.load(std::memory_order_acquire))
        return *existing;
    std::lock_guard guard(creationLock);
    // Another thread may have created the section while this one waited; the lock already orders
    // this load, so relaxed suffices.
    if (SettingsSection* existing = section.load(std::memory_order_relaxed))
        return *existing;
    auto* created = new SettingsSection(sectionName, machineScope);
    CreatedSections().push_back(this);
    section.store(created, std::memory_order_release);
    return *created;
}

void DeleteSettingsSections()
{
    std::lock_guard guard(creationLock);
    for (ProcessSection* owner : CreatedSections())
        delete owner->section.exchange(nullptr, std::memory_order_acq_rel);
    CreatedSections().clear();
}
