// One reference to a COM object, released when the holder goes.
// Thread-safety: as the object's own.
#pragma once

#include "platform/com/com.h"

template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    explicit ComPointer(Interface* adopted) : object(adopted) {}
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ComPointer(ComPointer&& other) noexcept : object(other.Detach()) {}
    ComPointer& operator=(ComPointer&& other) noexcept
    {
        if (this != &other) {
            if (object)
                object->Release();
            object = other.Detach();
        }
        return *this;
    }
    ~ComPointer()
    {
        if (object)
            object->Release();
    }
    Interface* operator->() const { return object; }
    Interface* Get() const { return object; }
    // Where a call that hands out an object (QueryInterface, EnumObjects)
    // puts it. REQUIRES: nothing held yet.
    void** Out() { return reinterpret_cast<void**>(&object); }
    Interface** TypedOut() { return &object; }
    Interface* Detach()
    {
        Interface* result = object;
        object = nullptr;
        return result;
    }

private:
    Interface* object = nullptr;
};
