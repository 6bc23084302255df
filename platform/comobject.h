#pragma once

#include "platform/com.h"

#include <atomic>

// The IUnknown contract of an object that both implementations make for
// the platform's interfaces (each names its IID as Interface::iid): one
// reference count for all of them, deleted when the last reference is
// released; QueryInterface answers each interface and IUnknown (as the
// first).
namespace platform {

template<typename First, typename... Others> class ComObject : public First, public Others...
{
public:
    HRESULT QueryInterface(REFIID riid, void **ppvObject) final
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (riid == IID_IUnknown)
            *ppvObject = static_cast<First *>(this);
        else if (!(offer<First>(riid, ppvObject) || (offer<Others>(riid, ppvObject) || ...)))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() final { return ++m_references; }
    ULONG Release() final
    {
        const ULONG remaining = --m_references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    // Made holding one reference, which the maker hands on.
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    template<typename Interface> bool offer(REFIID riid, void **ppvObject)
    {
        if (riid != Interface::iid)
            return false;
        *ppvObject = static_cast<Interface *>(this);
        return true;
    }

    std::atomic<ULONG> m_references { 1 };
};

} // namespace platform
