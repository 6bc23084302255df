#include "platform/win32/taskbar.h"
#include "platform/comobject.h"
#include "platform/taskbar.h"

#include "platform/win32/sdk.h"

#include <objbase.h>
#include <shobjidl.h>

namespace platform::win32 {

namespace {

class TaskbarList final : public ComObject<ITaskbarList3>
{
public:
    // Takes over one reference to the shell's object.
    explicit TaskbarList(::ITaskbarList3 *list)
        : m_list(list)
    { }

    HRESULT HrInit() override { return m_list->HrInit(); }

    HRESULT SetProgressValue(HWND hwnd, ULONGLONG ullCompleted, ULONGLONG ullTotal) override
    {
        return m_list->SetProgressValue(hwnd, ullCompleted, ullTotal);
    }

    HRESULT SetProgressState(HWND hwnd, TBPFLAG tbpFlags) override
    {
        return m_list->SetProgressState(hwnd, static_cast<::TBPFLAG>(tbpFlags));
    }

private:
    ~TaskbarList() override { m_list->Release(); }

    ::ITaskbarList3 *const m_list;
};

} // namespace

HRESULT createTaskbarList(IUnknown **object)
{
    ::ITaskbarList3 *list = nullptr;
    const HRESULT result = ::CoCreateInstance(::CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                              ::IID_ITaskbarList3, reinterpret_cast<void **>(&list));
    if (FAILED(result))
        return result;
    *object = new TaskbarList(list);
    return S_OK;
}

} // namespace platform::win32
