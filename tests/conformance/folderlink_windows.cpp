/*
 * Makes a junction in two steps: an empty folder is created at the link's path, then a mount point
 * reparse buffer naming the target is set on it. The buffer is filled and its sizes are worked out
 * before the folder is made, so a target that is too long leaves nothing behind.
 */
#include "tests/conformance/folderlink.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace conformance {

namespace {

// The mount point layout of REPARSE_DATA_BUFFER, which only the driver
// kit's headers declare.
struct MountPointReparseBuffer
{
    DWORD reparseTag;
    WORD reparseDataLength;
    WORD reserved;
    WORD substituteNameOffset;
    WORD substituteNameLength;
    WORD printNameOffset;
    WORD printNameLength;
    WCHAR pathBuffer[1024];
};

constexpr DWORD mountPointTag = 0xA0000003; // IO_REPARSE_TAG_MOUNT_POINT

} // namespace

bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    const std::wstring printName = std::filesystem::absolute(target).wstring();
    const std::wstring substituteName = L"\\??\\" + printName;
    MountPointReparseBuffer buffer {};
    // The 2 is for the zero after each name.
    if (substituteName.size() + printName.size() + 2 > std::size(buffer.pathBuffer))
        return false;
    buffer.reparseTag = mountPointTag;
    buffer.substituteNameLength = WORD(substituteName.size() * sizeof(WCHAR));
    // Offsets and lengths are in bytes and lengths leave out the zero. For C:\t the substitute
    // name has 8 characters, so 16 bytes, and the print name starts at 18 with 8 bytes.
    buffer.printNameOffset = WORD(buffer.substituteNameLength + sizeof(WCHAR));
    buffer.printNameLength = WORD(printName.size() * sizeof(WCHAR));
    substituteName.copy(buffer.pathBuffer, substituteName.size());
    printName.copy(buffer.pathBuffer + substituteName.size() + 1, printName.size());
    // The 8 covers the four name fields: for C:\t this is 8 + 18 + 8 + 2 = 36, and 44 with the
    // header before them.
    buffer.reparseDataLength = WORD(8 + buffer.printNameOffset + buffer.printNameLength
                                    + sizeof(WCHAR));
    const DWORD size = DWORD(offsetof(MountPointReparseBuffer, substituteNameOffset)
                             + buffer.reparseDataLength);

    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    // Backup semantics are needed to open a folder at all, and the other flag opens the folder
    // itself instead of what it leads to.
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer, size, nullptr, 0,
                                     &returned, nullptr);
    // Kept across CloseHandle, which may change it.
    const DWORD error = GetLastError();
    CloseHandle(folder);
    SetLastError(error);
    return set != FALSE;
}

} // namespace conformance
