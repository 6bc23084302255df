#pragma once

#include "platform/handle.h"

// Starting a program through the shell (shell32's ShellExecuteExW), above
// all with the verb "runas", which asks the user for administrator rights,
// and the started process's exit code.
namespace platform {

using LPCWSTR = const WCHAR *;
using HINSTANCE = HINSTANCE__ *;

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
// Hand the started process's handle back in hProcess; the caller closes it.
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
// Fail without an error message box (Windows shows one otherwise, for
// example for a missing program, and waits until it is dismissed).
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// What hInstApp holds after a failed call (a successful one leaves a value
// above 32).
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;

// The members in Windows' order; cbSize must be sizeof(SHELLEXECUTEINFOW).
struct SHELLEXECUTEINFOW
{
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters; // the command line after the program, Windows-quoted
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void *lpIDList;
    LPCWSTR lpClass;
    void *hkeyClass; // an HKEY
    DWORD dwHotKey;
    HANDLE hIcon; // or hMonitor
    HANDLE hProcess;
};

// Starts lpFile with lpVerb. FALSE with GetLastError ERROR_CANCELLED when the
// user refuses the elevation prompt, ERROR_FILE_NOT_FOUND for a missing
// program, ERROR_NO_ASSOCIATION for a verb the program does not offer.
[[nodiscard]] BOOL ShellExecuteExW(SHELLEXECUTEINFOW *pExecInfo);

// The exit code passed back while a process still runs.
constexpr DWORD STILL_ACTIVE = 259;

// The process's exit code, or STILL_ACTIVE while it runs. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not an open process.
[[nodiscard]] BOOL GetExitCodeProcess(HANDLE hProcess, DWORD *lpExitCode);

} // namespace platform
