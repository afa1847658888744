/*
 * Keeps one value per thread and slot in a heap box stored under a pthread key. TlsSetValue makes
 * the box on the first non-null value and reuses it afterwards; OnThreadEnd, registered as the
 * key's destructor, runs the shared routine and then deletes the box.
 */
#include "platform/threads/thread_slots.h"

#include "platform/base/last_error.h"

#include <atomic>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<void (*)()> threadEndRoutine{nullptr};

// What a slot holds for a thread: the pthread destructor gets the box
// only, after pthread has cleared the slot, so the box names its key.
struct SlotBox {
    pthread_key_t key;
    void* value;
};

void OnThreadEnd(void* data)
{
    auto* box = static_cast<SlotBox*>(data);
    void (*routine)() = threadEndRoutine.load();
    // A slot set back to null keeps its box, so the value is tested too: the routine runs only for
    // a non-null value.
    if (box->value && routine) {
        // With the box back in place, the routine reads the value through TlsGetValue, and a
        // TlsSetValue in it changes this box instead of making a second one.
        pthread_setspecific(box->key, box);
        routine();
    }
    // A key left non-null would make pthread call the destructor again, with a box already
    // deleted.
    pthread_setspecific(box->key, nullptr);
    delete box;
}

} // namespace

DWORD TlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, OnThreadEnd) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return TLS_OUT_OF_INDEXES;
    }
    return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD slot)
{
    if (slot == TLS_OUT_OF_INDEXES || pthread_key_delete(static_cast<pthread_key_t>(slot)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

void* TlsGetValue(DWORD slot)
{
    if (slot == TLS_OUT_OF_INDEXES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    const auto* box = static_cast<SlotBox*>(pthread_getspecific(static_cast<pthread_key_t>(slot)));
    return box ? box->value : nullptr;
}

BOOL TlsSetValue(DWORD slot, void* value)
{
    if (slot == TLS_OUT_OF_INDEXES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto key = static_cast<pthread_key_t>(slot);
    auto* box = static_cast<SlotBox*>(pthread_getspecific(key));
    if (!box) {
        if (!value)
            return TRUE;
        box = new SlotBox{key, nullptr};
        if (pthread_setspecific(key, box) != 0) {
            delete box;
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    box->value = value;
    return TRUE;
}

void SetThreadEndRoutine(void (*routine)())
{
    threadEndRoutine = routine;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}
