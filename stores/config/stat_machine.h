// File attributes for the walks and rule checks: the set scan, the
// file-system scan and the backup engine ask a StatMachine rather than the
// file system, so that the configuration utility can answer from a cache
// of its own (a subclass) while the service reads the disk every time
// (ConcreteStatMachine).
//
// Thread-safety: a StatMachine is used by one thread at a time. A subclass
// whose cache other threads share answers GetAttributes and PutAttributes
// only between Lock and Unlock (its lock is not re-entrant), so every
// caller brackets its calls, a walk as a whole; ConcreteStatMachine's
// brackets do nothing.
#pragma once

#include "platform/files/files.h"

#include <wx/string.h>

#include <memory>

class StatMachine {
public:
    StatMachine() = default;
    StatMachine(const StatMachine&) = delete;
    StatMachine& operator=(const StatMachine&) = delete;
    virtual ~StatMachine() = default;

    // Forgets whatever the machine remembers.
    virtual void Reset() = 0;
    // The path's attribute record; all zero when the file cannot be read.
    // The reference stays valid until the next call on this machine.
    virtual const WIN32_FILE_ATTRIBUTE_DATA& GetAttributes(const wxString& path) = 0;
    // Hands over attributes already known (from a folder listing); answers
    // the record now held for the path.
    virtual const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path,
                                                           const WIN32_FILE_ATTRIBUTE_DATA& record) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // A machine of the same kind for another thread of the same walk, or
    // null when the walk keeps to this one thread (a cache it would share).
    virtual std::unique_ptr<StatMachine> ForAnotherThread() { return nullptr; }
};

// Reads the disk on every call and remembers nothing.
class ConcreteStatMachine : public StatMachine {
public:
    void Reset() override {}
    const WIN32_FILE_ATTRIBUTE_DATA& GetAttributes(const wxString& path) override;
    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path,
                                                   const WIN32_FILE_ATTRIBUTE_DATA& record) override;
    void Lock() override {}
    void Unlock() override {}
    std::unique_ptr<StatMachine> ForAnotherThread() override { return std::make_unique<ConcreteStatMachine>(); }

private:
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
};

// The attribute part of a folder listing's entry.
WIN32_FILE_ATTRIBUTE_DATA AttributesFromFindData(const WIN32_FIND_DATAW& findData);
