#pragma once

#include "platform/com.h"

// Shell links (.lnk files) through the shell's ShellLink object, and the
// shell's change notification (shell32).
namespace platform {

constexpr CLSID CLSID_ShellLink = { 0x00021401, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
constexpr IID IID_IShellLinkW = { 0x000214F9, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
constexpr IID IID_IPersistStream = { 0x00000109, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };

// The link's content. Strings are copied; E_INVALIDARG for a null path.
class IShellLinkW : public IUnknown
{
public:
    static constexpr const IID &iid = IID_IShellLinkW;

    virtual HRESULT SetPath(LPCWSTR pszFile) = 0;
    virtual HRESULT SetDescription(LPCWSTR pszName) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;

protected:
    ~IShellLinkW() = default;
};

// Storing an object in a stream: Save writes the whole object at the
// stream's position and fails with the stream's error when the stream
// refuses it, so a link can be written through any file the caller opened.
class IPersistStream : public IUnknown
{
public:
    static constexpr const IID &iid = IID_IPersistStream;

    virtual HRESULT Save(IStream *pStm, BOOL fClearDirty) = 0;

protected:
    ~IPersistStream() = default;
};

// Tells the shell that something changed so that Explorer updates its views.
constexpr LONG SHCNE_DELETE = 0x00000004;
constexpr UINT SHCNF_PATHW = 0x0005;
constexpr UINT SHCNF_FLUSHNOWAIT = 0x3000;

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

} // namespace platform
