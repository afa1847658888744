// A POSIX descriptor closed when its holder goes, for code that works on
// descriptors: the stand-ins and the snapshot providers.
//
// Thread-safety: an object belongs to one thread.
#pragma once

#include <unistd.h>

class ScopedDescriptor {
public:
    // Takes over value; a negative value holds nothing.
    explicit ScopedDescriptor(int value) : value(value) {}
    ~ScopedDescriptor()
    {
        if (value >= 0)
            close(value);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    bool IsOpen() const { return value >= 0; }
    int Get() const { return value; }

private:
    const int value;
};
