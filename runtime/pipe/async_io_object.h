// An object whose overlapped I/O completes on the asynchronous I/O loop. Its
// handles are bound to the loop's port with the object's address as the
// completion key; the loop hands each completion back to it.
//
// Thread-safety: used on the loop thread only.
#pragma once

#include "platform/base/win_types.h"

class AsyncIOObject {
public:
    virtual ~AsyncIOObject() = default;

    // One operation of this object ended: error is 0 on success, else the
    // operation's error. The object may be deleted by what this calls.
    virtual void OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error) = 0;
};
