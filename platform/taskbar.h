#pragma once

#include "platform/com.h"

// A window's button on the taskbar through the shell's TaskbarList object
// (ITaskbarList3): the progress it shows. Made with CoCreateInstance; HrInit
// comes before the other calls.
namespace platform {

constexpr CLSID CLSID_TaskbarList = { 0x56FDF344, 0xFD6D, 0x11D0,
                                      { 0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90 } };
constexpr IID IID_ITaskbarList3 = { 0xEA1AFB91, 0x9E28, 0x4B86,
                                    { 0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF } };

// How the button shows progress: not at all, moving without an end (a size
// not known), a green share, the share in red (an error), in yellow (paused).
enum TBPFLAG : int {
    TBPF_NOPROGRESS = 0x0,
    TBPF_INDETERMINATE = 0x1,
    TBPF_NORMAL = 0x2,
    TBPF_ERROR = 0x4,
    TBPF_PAUSED = 0x8,
};

// Of ITaskbarList3's methods those the progress needs. SetProgressValue
// shows ullCompleted of ullTotal and turns TBPF_NOPROGRESS and
// TBPF_INDETERMINATE into TBPF_NORMAL; E_INVALIDARG for a null window.
class ITaskbarList3 : public IUnknown
{
public:
    static constexpr const IID &iid = IID_ITaskbarList3;

    virtual HRESULT HrInit() = 0;
    virtual HRESULT SetProgressValue(HWND hwnd, ULONGLONG ullCompleted, ULONGLONG ullTotal) = 0;
    virtual HRESULT SetProgressState(HWND hwnd, TBPFLAG tbpFlags) = 0;

protected:
    ~ITaskbarList3() = default;
};

} // namespace platform
