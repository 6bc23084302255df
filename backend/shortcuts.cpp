// Shell links: the manifest's Start menu and desktop entries as .lnk files
// made by the shell's ShellLink object. The object stores the link into a
// file this code opened beneath the link's folder, never by a path that a
// link swapped into the folder could redirect.

#include "backend/installerbackend.h"

#include "base/logmessage.h"
#include "files/filetree.h"
#include "platform/shelllink.h"
#include "system/widetext.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

using namespace platform;

namespace {

// The file a link is stored into, as the stream the ShellLink object writes.
// It lives on the stack for one Save, which keeps no reference to it.
class DeviceStream final : public IStream
{
public:
    explicit DeviceStream(QIODevice &device)
        : m_device(device)
    { }

    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IStream) {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        *ppvObject = static_cast<IStream *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        const qint64 written = m_device.write(static_cast<const char *>(pv), cb);
        if (pcbWritten)
            *pcbWritten = written < 0 ? 0 : ULONG(written);
        return written == qint64(cb) ? S_OK : STG_E_MEDIUMFULL;
    }

private:
    QIODevice &m_device;
};

// COM for the calling thread for the length of one call: undone on return
// when this call was the one that initialised it.
class ComInitialisation
{
public:
    ComInitialisation()
        : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
    { }
    ~ComInitialisation()
    {
        if (m_result == S_OK)
            CoUninitialize();
    }
    ComInitialisation(const ComInitialisation &) = delete;
    ComInitialisation &operator=(const ComInitialisation &) = delete;

    // The thread already uses the other COM model; the shell objects cannot
    // be used here.
    bool changedMode() const { return m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

// The link file of a shortcut: ".lnk" is appended unless the name already
// ends with it, in exactly these letters.
QString linkFilePath(const Model::Shortcut &shortcut)
{
    QString path = shortcut.linkPath();
    if (!path.endsWith(QLatin1String(".lnk")))
        path += QLatin1String(".lnk");
    return path;
}

// The shell takes paths in buffers of MAX_PATH units with the terminating
// zero; a longer path would be cut into another one.
bool fitsShellBuffer(const QString &path)
{
    return path.size() < int(MAX_PATH);
}

// The shell objects can be used on this thread; logs why not otherwise.
bool comUsable(const ComInitialisation &com, InstallerHost *host)
{
    if (!com.changedMode())
        return true;
    logMessage(host, "COM init failed: changed mode");
    return false;
}

// Every path fits the shell's buffers; logs the first that does not
// otherwise. `action` is "create" or "remove".
bool fitShellBuffers(InstallerHost *host, const char *action, const Model::Shortcut &shortcut,
                     std::initializer_list<QString> paths)
{
    for (const QString &path : paths) {
        if (!fitsShellBuffer(path)) {
            logMessage(host, "Cannot %s shortcut '%s' because the path '%s' is too long", action,
                       qUtf8Printable(shortcut.displayName()), qUtf8Printable(path));
            return false;
        }
    }
    return true;
}

// Tells Explorer that a link file went away.
void notifyDeleted(const QString &nativeLinkPath)
{
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, wideText(nativeLinkPath),
                   nullptr);
}

} // namespace

bool InstallerBackend::createShortcut(const Model::Shortcut &shortcut, ExistingLink existing)
{
    const ComInitialisation com;
    if (!comUsable(com, m_host))
        return false;
    const QString linkPath = linkFilePath(shortcut);
    const QString nativeLinkPath = QDir::toNativeSeparators(linkPath);
    const QString nativeTarget = QDir::toNativeSeparators(shortcut.target());
    const QString icon = QDir::toNativeSeparators(shortcut.icon());
    if (!fitShellBuffers(m_host, "create", shortcut, { nativeLinkPath, nativeTarget, icon }))
        return false;

    const QFileInfo linkFile(linkPath);
    if (linkFile.exists() || isLink(linkFile)) {
        if (existing == ExistingLink::Keep)
            return false;
        notifyDeleted(nativeLinkPath);
    }

    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.put()))) {
        return false;
    }
    link->SetPath(wideText(nativeTarget));
    link->SetDescription(wideText(shortcut.displayName()));
    if (!icon.isEmpty())
        link->SetIconLocation(wideText(icon), 0);
    ComPtr<IPersistStream> persist;
    if (FAILED(link->QueryInterface(IID_IPersistStream, persist.put())))
        return false;
    // Replaces what is there, a link as a link, only once the new one is whole.
    return saveFileBeneath(
            linkFile.absolutePath(), linkFile.fileName(),
            [&persist](QIODevice &file) {
                DeviceStream stream(file);
                return SUCCEEDED(persist->Save(&stream, TRUE));
            },
            0644);
}

bool InstallerBackend::removeShortcut(const Model::Shortcut &shortcut)
{
    const ComInitialisation com;
    if (!comUsable(com, m_host))
        return false;
    const QString linkPath = linkFilePath(shortcut);
    const QString nativeLinkPath = QDir::toNativeSeparators(linkPath);
    if (!fitShellBuffers(m_host, "remove", shortcut, { nativeLinkPath }))
        return false;
    // A save killed part way leaves the link under its passing name, which
    // would keep the link's folder from being removed.
    const QString passing = linkPath + QStringLiteral(".saving");
    if (!removeFile(passing))
        logMessage(m_host, "Cannot remove '%s'", qUtf8Printable(QDir::toNativeSeparators(passing)));
    if (!QFileInfo::exists(linkPath)) {
        logMessage(m_host, "Shortcut '%s' doesn't exist", qUtf8Printable(nativeLinkPath));
        return false;
    }
    // Beneath its folder: a link swapped in for the folder is not followed.
    const bool removed = removeFile(linkPath);
    if (!removed)
        logMessage(m_host, "Deletion of shortcut '%s' failed", qUtf8Printable(nativeLinkPath));
    notifyDeleted(nativeLinkPath);
    return removed;
}
