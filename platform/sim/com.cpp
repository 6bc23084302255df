#include "platform/com.h"

#include "platform/shelllink.h"
#include "platform/sim/shelllink.h"
#include "platform/sim/taskbar.h"
#include "platform/taskbar.h"

#include <cstdlib>

namespace platform {

namespace {

// COM's state for one thread: how often it was initialised and in which model.
struct Apartment
{
    int initialisations = 0;
    DWORD model = COINIT_APARTMENTTHREADED;
};

thread_local Apartment apartment;

} // namespace

HRESULT CoInitializeEx(void *pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    // Only this bit chooses the model; the other flags tune it.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (apartment.initialisations > 0 && apartment.model != model)
        return RPC_E_CHANGED_MODE;
    apartment.model = model;
    return apartment.initialisations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (apartment.initialisations > 0)
        --apartment.initialisations;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (apartment.initialisations == 0)
        return CO_E_NOTINITIALIZED;
    if ((rclsid != CLSID_ShellLink && rclsid != CLSID_TaskbarList)
        || !(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    IUnknown *object
            = rclsid == CLSID_ShellLink ? sim::createShellLink() : sim::createTaskbarList();
    const HRESULT result = object->QueryInterface(riid, ppv);
    object->Release();
    return result;
}

// The simulation hands such memory out with malloc.
void CoTaskMemFree(void *pv)
{
    std::free(pv);
}

} // namespace platform
