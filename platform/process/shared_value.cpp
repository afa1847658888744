/*
 * Makes a sealed 4-byte memory file, or takes over the descriptor of one, and maps it as a shared
 * atomic. Both factories hand the descriptor and the mapping to one object, whose destructor
 * releases the two together. The size is settled before anything is mapped, because touching a
 * mapping beyond the end of its file raises SIGBUS.
 */
#include "platform/process/shared_value.h"

#include "platform/base/last_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another process writes the same 4 bytes: only a lock-free atomic of
// exactly that size is the same value on both sides.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4);

constexpr off_t kSize = 4;
constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

std::atomic<std::uint32_t>* Map(int descriptor)
{
    void* view = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        FailWithErrno();
        return nullptr;
    }
    return static_cast<std::atomic<std::uint32_t>*>(view);
}

} // namespace

std::unique_ptr<SharedValue> SharedValue::Create()
{
    const int descriptor = memfd_create("idle-tick", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0) {
        FailWithErrno();
        return nullptr;
    }
    std::atomic<std::uint32_t>* value = nullptr;
    // The size comes before the seals, since F_SEAL_GROW would refuse the growth from 0 to 4
    // bytes. F_SEAL_SEAL then keeps any holder of the descriptor from adding further seals.
    if (ftruncate(descriptor, kSize) != 0 || fcntl(descriptor, F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0)
        FailWithErrno();
    else
        value = Map(descriptor);
    if (!value) {
        close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<SharedValue>(new SharedValue(descriptor, value));
}

std::unique_ptr<SharedValue> SharedValue::Attach(int descriptor)
{
    struct stat status;
    const int seals = fcntl(descriptor, F_GET_SEALS);
    std::atomic<std::uint32_t>* value = nullptr;
    if (seals < 0 || (seals & kSizeSeals) != kSizeSeals || fstat(descriptor, &status) != 0 || status.st_size != kSize)
        SetLastError(ERROR_INVALID_HANDLE);
    else
        value = Map(descriptor);
    // A refused descriptor is closed as well, so the caller gives it up on either outcome.
    if (!value) {
        if (descriptor >= 0)
            close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<SharedValue>(new SharedValue(descriptor, value));
}

SharedValue::~SharedValue()
{
    munmap(value, kSize);
    close(descriptor);
}
