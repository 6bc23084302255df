/*
 * Launches files through the shell and reads a process's exit code. ShellExecuteExW copies the
 * caller's record into the SDK's, makes the call and copies the two results back; a process handle
 * obtained this way can then go to GetExitCodeProcess.
 */
#include "platform/shellexecute.h"

#include "platform/win32/sdk.h"

#include <shellapi.h>

namespace platform {

static_assert(sizeof(platform::SHELLEXECUTEINFOW) == sizeof(::SHELLEXECUTEINFOW),
              "SHELLEXECUTEINFOW has the SDK's layout");

BOOL ShellExecuteExW(SHELLEXECUTEINFOW *pExecInfo)
{
    // The caller must set cbSize beforehand; otherwise the call fails here and the shell is never
    // reached.
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Member by member into the SDK's record, so that no difference of type
    // can slip through.
    ::SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    info.fMask = pExecInfo->fMask;
    info.hwnd = pExecInfo->hwnd;
    info.lpVerb = win32::wide(pExecInfo->lpVerb);
    info.lpFile = win32::wide(pExecInfo->lpFile);
    info.lpParameters = win32::wide(pExecInfo->lpParameters);
    info.lpDirectory = win32::wide(pExecInfo->lpDirectory);
    info.nShow = pExecInfo->nShow;
    info.lpIDList = pExecInfo->lpIDList;
    info.lpClass = win32::wide(pExecInfo->lpClass);
    info.hkeyClass = static_cast<::HKEY>(pExecInfo->hkeyClass);
    info.dwHotKey = pExecInfo->dwHotKey;
    info.hIcon = pExecInfo->hIcon;
    const BOOL result = ::ShellExecuteExW(&info);
    // Copied after a failure too, as hInstApp then carries the shell's error value.
    pExecInfo->hInstApp = info.hInstApp;
    pExecInfo->hProcess = info.hProcess;
    return result;
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD *lpExitCode)
{
    return ::GetExitCodeProcess(hProcess, lpExitCode);
}

} // namespace platform
