// A 32-bit value shared between the service and the programs it starts in
// users' sessions (session_program.h): an anonymous memory file of 4 bytes
// whose size is sealed, so that a program of a user can change the value
// but never shrink the file under the service's mapping. Passed to a
// session program as a descriptor.
//
// Thread-safety: the value is atomic across processes; the object itself
// belongs to one owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class SharedValue {
public:
    // A new value of 0; null with the last error.
    static std::unique_ptr<SharedValue> Create();
    // The value behind a descriptor that Create made, which the object then
    // owns; null with ERROR_INVALID_HANDLE when the descriptor is not such
    // a file (its size not sealed at 4 bytes).
    static std::unique_ptr<SharedValue> Attach(int descriptor);
    ~SharedValue();
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    int Descriptor() const { return descriptor; }
    std::atomic<std::uint32_t>& Value() const { return *value; }

private:
    SharedValue(int descriptor, std::atomic<std::uint32_t>* value) : descriptor(descriptor), value(value) {}

    const int descriptor;
    std::atomic<std::uint32_t>* const value;
};
