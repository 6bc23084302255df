/*
 * Keeps a link's path, description and icon in memory and turns them into link file bytes only
 * when saved to a stream. The setters check a text before storing it under a mutex, which Save
 * also takes to read the content. The reference count is atomic, and the object deletes itself
 * when it reaches zero.
 */
#include "platform/sim/shelllink.h"

#include "platform/shelllink.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/shelllinkfile.h"

#include <atomic>
#include <mutex>

namespace platform::sim {

namespace {

// The longest description the shell keeps (INFOTIPSIZE).
constexpr int maxDescriptionLength = 1024;

// On failure *result keeps its old value, so a rejected setter call leaves the link as it was. A
// text of exactly maxLength units is accepted.
HRESULT checkedText(LPCWSTR text, int maxLength, QString *result)
{
    if (!text)
        return E_INVALIDARG;
    const QString value = fromWide(text);
    if (value.size() > maxLength)
        return E_INVALIDARG;
    *result = value;
    return S_OK;
}

class ShellLink final : public IShellLinkW, public IPersistStream
{
public:
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        // Both interfaces derive from IUnknown, so the cast must pick one base. IUnknown is
        // answered with the IShellLinkW one each time, since COM callers compare that pointer to
        // tell objects apart.
        if (riid == IID_IUnknown || riid == IID_IShellLinkW)
            *ppvObject = static_cast<IShellLinkW *>(this);
        else if (riid == IID_IPersistStream)
            *ppvObject = static_cast<IPersistStream *>(this);
        else {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return ++m_references; }

    ULONG Release() override
    {
        // Taken from the decrement itself, since no member may be read after the delete.
        const ULONG remaining = --m_references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    HRESULT SetPath(LPCWSTR pszFile) override
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return checkedText(pszFile, MAX_PATH - 1, &m_content.target);
    }

    HRESULT SetDescription(LPCWSTR pszName) override
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return checkedText(pszName, maxDescriptionLength, &m_content.description);
    }

    HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) override
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (!pszIconPath) {
            m_content.iconLocation.clear();
            m_content.iconIndex = 0;
            return S_OK;
        }
        const HRESULT result = checkedText(pszIconPath, MAX_PATH - 1, &m_content.iconLocation);
        // The index changes only along with an accepted path, so the two stay a pair.
        if (SUCCEEDED(result))
            m_content.iconIndex = iIcon;
        return result;
    }

    HRESULT Save(IStream *pStm, BOOL /*fClearDirty*/) override
    {
        if (!pStm)
            return E_POINTER;
        // Copied so that the path lookup and the stream write run without the lock.
        ShellLinkContent content;
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            content = m_content;
        }
        content.realTarget = realPath(content.target);
        const QByteArray data = shellLinkFileData(content);
        ULONG written = 0;
        const HRESULT result = pStm->Write(data.constData(), ULONG(data.size()), &written);
        if (FAILED(result))
            return result;
        // A stream may take fewer bytes and still report success.
        return written == ULONG(data.size()) ? S_OK : STG_E_MEDIUMFULL;
    }

private:
    std::atomic<ULONG> m_references { 1 };
    std::mutex m_mutex;
    ShellLinkContent m_content;
};

} // namespace

IUnknown *createShellLink()
{
    return static_cast<IShellLinkW *>(new ShellLink);
}

} // namespace platform::sim
