#include "platform/sim/shelllink.h"

#include "platform/comobject.h"
#include "platform/shelllink.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/shelllinkfile.h"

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

class ShellLink final : public ComObject<IShellLinkW, IPersistStream>
{
public:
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
    std::mutex m_mutex;
    ShellLinkContent m_content;
};

} // namespace

IUnknown *createShellLink()
{
    return static_cast<IShellLinkW *>(new ShellLink);
}

} // namespace platform::sim
