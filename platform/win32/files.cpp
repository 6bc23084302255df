// Work beneath a folder handle: every folder on the way is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT), refused when it is a junction or a symbolic
// link, and held without FILE_SHARE_DELETE until the call ends, so nobody
// can rename it away and put a link in its place meanwhile. What is opened is
// checked by its final path against the root's.
#include "platform/files.h"
#include "platform/handle.h"

#include "platform/win32/sdk.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform {

namespace {

using win32::wide;

// Older SDK headers lack it; Windows 10 (1703) and later take it, earlier
// ones need the privilege that an elevated process has.
constexpr DWORD allowUnprivilegedCreate = 0x2;

constexpr DWORD folderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

template<typename Result> Result failWith(DWORD error, Result result)
{
    ::SetLastError(error);
    return result;
}

// The handle's final path in its "\\?\C:\..." form; empty on failure.
std::wstring finalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// The attributes of an object opened as itself (FILE_FLAG_OPEN_REPARSE_POINT);
// false when they cannot be read, or with ERROR_REPARSE_POINT_ENCOUNTERED
// when the object is a link: a junction or a symbolic link, whose reparse
// tag is a name surrogate (it stands for another name). Other reparse
// points, such as OneDrive's cloud placeholders or deduplicated files, are
// the files and folders they seem.
bool attributesUnlessLink(HANDLE opened, DWORD *attributes)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!::GetFileInformationByHandle(opened, &information))
        return false;
    *attributes = information.dwFileAttributes;
    if (!(*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    FILE_ATTRIBUTE_TAG_INFO tag {};
    // One that cannot be told counts as a link.
    if (::GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)
        && !IsReparseTagNameSurrogate(tag.ReparseTag))
        return true;
    return failWith(ERROR_REPARSE_POINT_ENCOUNTERED, false);
}

// GetFileAttributesW, with FILE_ATTRIBUTE_REPARSE_POINT only for a link.
DWORD attributesOf(const std::wstring &path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return attributes;
    WIN32_FIND_DATAW found {};
    const HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return attributes;
    ::FindClose(search);
    // For a reparse point dwReserved0 holds its tag.
    if (!IsReparseTagNameSurrogate(found.dwReserved0))
        attributes &= ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT);
    return attributes;
}

bool isBelow(const std::wstring &path, const std::wstring &root)
{
    return path.size() > root.size() + 1 && path[root.size()] == L'\\'
            && ::CompareStringOrdinal(path.data(), int(root.size()), root.data(), int(root.size()),
                                      TRUE)
            == CSTR_EQUAL;
}

// An existing folder opened as itself; a link or a file there is refused.
HANDLE openFolderAsItself(const std::wstring &path, DWORD access)
{
    UniqueHandle folder(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!folder)
        return INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (!attributesUnlessLink(folder.get(), &attributes))
        return INVALID_HANDLE_VALUE;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failWith(ERROR_DIRECTORY, INVALID_HANDLE_VALUE);
    return folder.release();
}

// The names of a relative path; false (ERROR_INVALID_NAME) when it is
// absolute or holds an empty name, "." or "..".
bool splitRelative(const WCHAR *relativePath, std::vector<std::wstring> *names)
{
    const std::wstring path = relativePath ? wide(relativePath) : L"";
    std::wstring name;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'/' && path[i] != L'\\') {
            name += path[i];
            continue;
        }
        if (name.empty() || name == L"." || name == L".." || name.find(L':') != name.npos)
            return failWith(ERROR_INVALID_NAME, false);
        names->push_back(std::move(name));
        name.clear();
    }
    return true;
}

// The folder that holds relativePath's last name, with every folder on the
// way held open, and that name.
struct Place
{
    std::vector<UniqueHandle> held;
    std::wstring root;
    std::wstring folder;
    std::wstring name;
    std::wstring path() const { return folder + L'\\' + name; }
};

bool findPlace(HANDLE root, const WCHAR *relativePath, bool createFolders, Place *place)
{
    std::vector<std::wstring> names;
    if (!splitRelative(relativePath, &names))
        return false;
    place->root = finalPath(root);
    if (place->root.empty())
        return false;
    place->name = names.back();
    names.pop_back();
    std::wstring current = place->root;
    for (const std::wstring &name : names) {
        const std::wstring next = current + L'\\' + name;
        if (createFolders && !::CreateDirectoryW(next.c_str(), nullptr)
            && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        UniqueHandle folder(openFolderAsItself(next, folderAccess));
        if (!folder)
            return failWith(::GetLastError() == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_PATH_NOT_FOUND)
                                                                     : ::GetLastError(),
                            false);
        current = finalPath(folder.get());
        if (current.empty())
            return false;
        if (!isBelow(current, place->root))
            return failWith(ERROR_REPARSE_POINT_ENCOUNTERED, false);
        place->held.push_back(std::move(folder));
    }
    place->folder = current;
    return true;
}

// The opened object, when its final path lies below the root; closed and
// refused otherwise.
HANDLE keepWhenBelow(UniqueHandle opened, const Place &place)
{
    if (!opened)
        return INVALID_HANDLE_VALUE;
    const std::wstring path = finalPath(opened.get());
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    if (!isBelow(path, place.root))
        return failWith(ERROR_REPARSE_POINT_ENCOUNTERED, INVALID_HANDLE_VALUE);
    return opened.release();
}

} // namespace

HANDLE OpenFileDenyingWrites(const WCHAR *path)
{
    return ::CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read)
{
    return ::ReadFile(file, buffer, size, read, nullptr);
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written)
{
    return ::WriteFile(file, buffer, size, written, nullptr);
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG *newPosition, DWORD moveMethod)
{
    LARGE_INTEGER move {};
    move.QuadPart = distance;
    LARGE_INTEGER position {};
    if (!::SetFilePointerEx(file, move, &position, moveMethod))
        return FALSE;
    if (newPosition)
        *newPosition = position.QuadPart;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG *size)
{
    LARGE_INTEGER result {};
    if (!::GetFileSizeEx(file, &result))
        return FALSE;
    *size = result.QuadPart;
    return TRUE;
}

HANDLE OpenFolderForWorkBeneath(const WCHAR *path)
{
    return openFolderAsItself(wide(path), folderAccess | FILE_WRITE_ATTRIBUTES);
}

DWORD GetFileAttributesBeneath(HANDLE root, const WCHAR *relativePath)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_FILE_ATTRIBUTES;
    return attributesOf(place.path());
}

HANDLE CreateFolderBeneath(HANDLE root, const WCHAR *relativePath)
{
    Place place;
    if (!findPlace(root, relativePath, true, &place))
        return INVALID_HANDLE_VALUE;
    const std::wstring path = place.path();
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return INVALID_HANDLE_VALUE;
    UniqueHandle folder(openFolderAsItself(path, folderAccess | FILE_WRITE_ATTRIBUTES));
    if (!folder) {
        const DWORD error = ::GetLastError();
        return failWith(error == ERROR_REPARSE_POINT_ENCOUNTERED || error == ERROR_DIRECTORY
                                ? DWORD(ERROR_ALREADY_EXISTS)
                                : error,
                        INVALID_HANDLE_VALUE);
    }
    return keepWhenBelow(std::move(folder), place);
}

HANDLE CreateFileBeneath(HANDLE root, const WCHAR *relativePath)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_HANDLE_VALUE;
    UniqueHandle file(::CreateFileW(place.path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file && ::GetLastError() == ERROR_ACCESS_DENIED
        && ::GetFileAttributesW(place.path().c_str()) != INVALID_FILE_ATTRIBUTES)
        return failWith(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE); // a folder is there
    return keepWhenBelow(std::move(file), place);
}

HANDLE OpenFileBeneath(HANDLE root, const WCHAR *relativePath, DWORD desiredAccess)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_HANDLE_VALUE;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open
    // (ERROR_ACCESS_DENIED).
    UniqueHandle file(::CreateFileW(place.path().c_str(), desiredAccess, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (!attributesUnlessLink(file.get(), &attributes))
        return INVALID_HANDLE_VALUE;
    return keepWhenBelow(std::move(file), place);
}

BOOL CreateSymbolicLinkBeneath(HANDLE root, const WCHAR *relativePath, const WCHAR *target)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return FALSE;
    std::wstring text = target ? wide(target) : L"";
    for (wchar_t &character : text) {
        if (character == L'/')
            character = L'\\';
    }
    const DWORD targetAttributes = ::GetFileAttributesW((place.folder + L'\\' + text).c_str());
    const bool folder = targetAttributes != INVALID_FILE_ATTRIBUTES
            && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const DWORD flags = allowUnprivilegedCreate | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (::CreateSymbolicLinkW(place.path().c_str(), text.c_str(), flags))
        return TRUE;
    // Windows before 1703 refuses the flag it does not know.
    if (::GetLastError() == ERROR_INVALID_PARAMETER)
        return ::CreateSymbolicLinkW(place.path().c_str(), text.c_str(),
                                     flags & ~allowUnprivilegedCreate)
                ? TRUE
                : FALSE;
    return FALSE;
}

BOOL DeleteBeneath(HANDLE root, const WCHAR *relativePath)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return FALSE;
    const std::wstring path = place.path();
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    // A junction or a folder link is a folder entry: RemoveDirectoryW removes
    // the link itself.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ::RemoveDirectoryW(path.c_str());
    // Windows refuses to delete a read-only file; a link's own attributes
    // are never changed, as that would change what it leads to.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return ::DeleteFileW(path.c_str());
}

namespace {

enum class Moved { File, Folder };

// One try of MoveFileBeneath or MoveFolderBeneath on the places found.
BOOL moveOnce(const Place &from, const Place &to, Moved moved)
{
    UniqueHandle file(::CreateFileW(from.path().c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!file)
        return FALSE;
    DWORD attributes = 0;
    if (!attributesUnlessLink(file.get(), &attributes))
        return FALSE;
    const bool isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (moved == Moved::File && isFolder)
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (moved == Moved::Folder && !isFolder)
        return failWith(ERROR_DIRECTORY, FALSE);
    file.reset(keepWhenBelow(std::move(file), from));
    if (!file)
        return FALSE;
    const DWORD replaced = ::GetFileAttributesW(to.path().c_str());
    if (replaced != INVALID_FILE_ATTRIBUTES && moved == Moved::Folder)
        return failWith(ERROR_ALREADY_EXISTS, FALSE);
    if (replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_DIRECTORY))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // The new name as a whole path: its folders are held open, so it names
    // the folder that was checked.
    const std::wstring target = to.path();
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(WCHAR));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = moved == Moved::File;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(target.size() * sizeof(WCHAR));
    std::copy(target.begin(), target.end(), rename->FileName);
    return ::SetFileInformationByHandle(file.get(), FileRenameInfo, rename, DWORD(buffer.size()));
}

// Renames as moveOnce does; a refusal (a file just written and closed may
// still be held for a moment by a scanner; Wine was seen to refuse the
// rename of a download right after it was closed) is tried again for up to
// a second.
BOOL moveBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath, Moved moved)
{
    Place from;
    Place to;
    if (!findPlace(root, existingPath, false, &from) || !findPlace(root, newPath, false, &to))
        return FALSE;
    for (int attempt = 1;; ++attempt) {
        if (moveOnce(from, to, moved))
            return TRUE;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 20)
            return FALSE;
        ::Sleep(50);
    }
}

} // namespace

BOOL MoveFileBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath)
{
    return moveBeneath(root, existingPath, newPath, Moved::File);
}

BOOL MoveFolderBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath)
{
    return moveBeneath(root, existingPath, newPath, Moved::Folder);
}

BOOL FlushFileBuffers(HANDLE file)
{
    return ::FlushFileBuffers(file);
}

HANDLE OpenVolumeForFlushing(HANDLE)
{
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}

BOOL SetFilePermissions(HANDLE fileOrFolder, DWORD unixMode)
{
    FILE_BASIC_INFO information {};
    if (!::GetFileInformationByHandleEx(fileOrFolder, FileBasicInfo, &information,
                                        sizeof information))
        return FALSE;
    if (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return TRUE;
    if (unixMode & 0222)
        information.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    else
        information.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (information.FileAttributes == 0)
        information.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(fileOrFolder, FileBasicInfo, &information,
                                        sizeof information);
}

} // namespace platform
