#include "platform/sim/taskbar.h"
#include "platform/comobject.h"
#include "platform/taskbar.h"

#include "platform/sim/eventlog.h"

#include <QJsonObject>

// The simulated machine has no taskbar: each call that would change a
// button is recorded in events.log ("taskbar", with the call, the window's
// handle and its values), so a test reads what the button would show. Calls
// before HrInit are refused, as the shell's documentation forbids them.
namespace platform::sim {

namespace {

QString stateName(TBPFLAG state)
{
    switch (state) {
    case TBPF_NOPROGRESS:
        return QStringLiteral("TBPF_NOPROGRESS");
    case TBPF_INDETERMINATE:
        return QStringLiteral("TBPF_INDETERMINATE");
    case TBPF_NORMAL:
        return QStringLiteral("TBPF_NORMAL");
    case TBPF_ERROR:
        return QStringLiteral("TBPF_ERROR");
    case TBPF_PAUSED:
        return QStringLiteral("TBPF_PAUSED");
    }
    return QString();
}

class TaskbarList final : public ComObject<ITaskbarList3>
{
public:
    HRESULT HrInit() override
    {
        m_initialised = true;
        return S_OK;
    }

    HRESULT SetProgressValue(HWND hwnd, ULONGLONG ullCompleted, ULONGLONG ullTotal) override
    {
        if (!m_initialised)
            return E_FAIL;
        record(QStringLiteral("SetProgressValue"), hwnd,
               { { QStringLiteral("completed"), qint64(ullCompleted) },
                 { QStringLiteral("total"), qint64(ullTotal) } });
        return S_OK;
    }

    HRESULT SetProgressState(HWND hwnd, TBPFLAG tbpFlags) override
    {
        if (!m_initialised)
            return E_FAIL;
        const QString state = stateName(tbpFlags);
        if (state.isEmpty())
            return E_INVALIDARG;
        record(QStringLiteral("SetProgressState"), hwnd, { { QStringLiteral("state"), state } });
        return S_OK;
    }

private:
    static void record(const QString &call, HWND hwnd, QJsonObject values)
    {
        values.insert(QStringLiteral("event"), QStringLiteral("taskbar"));
        values.insert(QStringLiteral("call"), call);
        values.insert(QStringLiteral("handle"), qint64(reinterpret_cast<std::uintptr_t>(hwnd)));
        recordEvent(values);
    }

    bool m_initialised = false;
};

} // namespace

IUnknown *createTaskbarList()
{
    return new TaskbarList;
}

} // namespace platform::sim
