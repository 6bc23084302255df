#pragma once

#include "platform/shelllink.h"

#include <atomic>

// The IUnknown contract of a ShellLink object, which both implementations
// make: one object that is an IShellLinkW and an IPersistStream, with one
// reference count for both, deleted when the last reference is released.
namespace platform {

class ShellLinkObject : public IShellLinkW, public IPersistStream
{
public:
    HRESULT QueryInterface(REFIID riid, void **ppvObject) final
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IShellLinkW) {
            *ppvObject = static_cast<IShellLinkW *>(this);
        } else if (riid == IID_IPersistStream) {
            *ppvObject = static_cast<IPersistStream *>(this);
        } else {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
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
    ShellLinkObject() = default;
    virtual ~ShellLinkObject() = default;

private:
    std::atomic<ULONG> m_references { 1 };
};

} // namespace platform
