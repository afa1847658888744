// The reference counting and interface look-up that every object of one
// interface shares: IUnknown and the interface answer with a new
// reference, anything else E_NOINTERFACE; the last Release deletes the
// object. Objects start with one reference, the creator's.
//
// Thread-safety: the count is interlocked; the rest is the object's own.
#pragma once

#include "platform/com/com.h"

#include <atomic>

template <typename Interface, const IID& InterfaceId>
class ComObject : public Interface {
public:
    virtual ~ComObject() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, InterfaceId)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> references{1};
};
