#include "platform/com.h"
#include "platform/comobject.h"
#include "platform/shelllink.h"
#include "platform/taskbar.h"

#include "platform/win32/taskbar.h"

#include "platform/win32/sdk.h"

#include <objbase.h>
#include <shlobj.h>

// ole32 and the shell's ShellLink and TaskbarList objects. The platform's
// interfaces are C++ classes of their own, so a ShellLink is handed out
// wrapped in an object that forwards to the shell's IShellLinkW and
// IPersistStream (a TaskbarList likewise, win32/taskbar.cpp).
namespace platform {

namespace {

class ShellLink final : public ComObject<IShellLinkW, IPersistStream>
{
public:
    // Takes over one reference to each interface of the shell's object.
    ShellLink(::IShellLinkW *link, ::IPersistStream *persist)
        : m_link(link)
        , m_persist(persist)
    { }

    HRESULT SetPath(LPCWSTR pszFile) override
    {
        if (!pszFile)
            return E_INVALIDARG;
        return m_link->SetPath(win32::wide(pszFile));
    }

    HRESULT SetDescription(LPCWSTR pszName) override
    {
        if (!pszName)
            return E_INVALIDARG;
        return m_link->SetDescription(win32::wide(pszName));
    }

    HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) override
    {
        return m_link->SetIconLocation(win32::wide(pszIconPath), iIcon);
    }

    // The shell writes the link into a stream in memory, which is then
    // handed on to the caller's stream.
    HRESULT Save(IStream *pStm, BOOL fClearDirty) override
    {
        if (!pStm)
            return E_POINTER;
        ::IStream *memory = nullptr;
        // A null handle lets the stream allocate its own memory, and TRUE frees that memory with
        // the stream's last Release.
        HRESULT result = ::CreateStreamOnHGlobal(nullptr, TRUE, &memory);
        if (FAILED(result))
            return result;
        result = m_persist->Save(memory, fClearDirty);
        // Saving leaves the position at the end; without the rewind the loop would read nothing
        // and still report success.
        const LARGE_INTEGER start {};
        if (SUCCEEDED(result))
            result = memory->Seek(start, STREAM_SEEK_SET, nullptr);
        char buffer[4096];
        ULONG read = 0;
        // The end shows as a successful read of zero bytes: a 5000-byte link arrives as 4096, then
        // 904, then 0.
        while (SUCCEEDED(result) && SUCCEEDED(result = memory->Read(buffer, sizeof buffer, &read))
               && read > 0) {
            ULONG written = 0;
            result = pStm->Write(buffer, read, &written);
            if (SUCCEEDED(result) && written != read)
                result = STG_E_MEDIUMFULL;
        }
        memory->Release();
        // Success codes such as S_FALSE from a read at the end become plain S_OK.
        return FAILED(result) ? result : S_OK;
    }

private:
    ~ShellLink() override
    {
        m_persist->Release();
        m_link->Release();
    }

    ::IShellLinkW *const m_link;
    ::IPersistStream *const m_persist;
};

HRESULT createShellLink(IUnknown **object)
{
    ::IShellLinkW *link = nullptr;
    HRESULT result = ::CoCreateInstance(::CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        ::IID_IShellLinkW, reinterpret_cast<void **>(&link));
    if (FAILED(result))
        return result;
    ::IPersistStream *persist = nullptr;
    result = link->QueryInterface(::IID_IPersistStream, reinterpret_cast<void **>(&persist));
    if (FAILED(result)) {
        link->Release();
        return result;
    }
    *object = static_cast<IShellLinkW *>(new ShellLink(link, persist));
    return S_OK;
}

} // namespace

HRESULT CoInitializeEx(void *pvReserved, DWORD dwCoInit)
{
    return ::CoInitializeEx(pvReserved, dwCoInit);
}

void CoUninitialize()
{
    ::CoUninitialize();
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if ((rclsid != CLSID_ShellLink && rclsid != CLSID_TaskbarList)
        || !(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // The platform's objects cannot be aggregated into the shell's.
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    IUnknown *object = nullptr;
    const HRESULT created = rclsid == CLSID_ShellLink ? createShellLink(&object)
                                                      : win32::createTaskbarList(&object);
    if (FAILED(created))
        return created;
    const HRESULT result = object->QueryInterface(riid, ppv);
    object->Release();
    return result;
}

void CoTaskMemFree(void *pv)
{
    ::CoTaskMemFree(pv);
}

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2)
{
    ::SHChangeNotify(wEventId, uFlags, dwItem1, dwItem2);
}

} // namespace platform
