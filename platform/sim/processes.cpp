#include "platform/processes.h"

#include "platform/sim/handletable.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/machineprocess.h"
#include "platform/sim/widebuffer.h"

#include <QJsonArray>
#include <QJsonObject>

// Other processes of the simulated machine are the entries of machine.json's
// "processes" list, read again on every call, and the machine's own running
// programs (platform/sim/machineprocess.h), whose handles can only be waited
// on.
namespace platform {

namespace {

constexpr DWORD ERROR_PARTIAL_COPY = 299;

class SimulatedProcess : public sim::KernelObject
{
public:
    explicit SimulatedProcess(DWORD processId)
        : processId(processId)
    { }
    const DWORD processId;
};

// The machine.json entry of a process; empty when there is none, with the
// last error set.
QJsonObject processEntry(DWORD processId)
{
    QJsonValue processes;
    if (!sim::machineValue(QStringLiteral("processes"), &processes)) {
        SetLastError(ERROR_INVALID_DATA);
        return {};
    }
    for (const QJsonValue &process : processes.toArray()) {
        const QJsonObject entry = process.toObject();
        if (sim::machineInteger(entry.value(QStringLiteral("pid")), -1) == qint64(processId))
            return entry;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
}

// The entry behind an open process handle; false when the handle is not one
// or the process has gone.
bool openedProcess(HANDLE process, QJsonObject *entry)
{
    const auto object = sim::handleObjectAs<SimulatedProcess>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *entry = processEntry(object->processId);
    if (entry->isEmpty() && GetLastError() != ERROR_INVALID_DATA)
        SetLastError(ERROR_INVALID_HANDLE);
    return !entry->isEmpty();
}

} // namespace

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    const QJsonObject entry = processEntry(processId);
    if (entry.isEmpty()) {
        if (GetLastError() != ERROR_INVALID_PARAMETER)
            return nullptr;
        const std::shared_ptr<sim::KernelObject> running = sim::openMachineProcess(processId);
        return running ? sim::insertHandle(running) : nullptr;
    }
    if (!entry.value(QStringLiteral("canOpen")).toBool(true)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return sim::insertHandle(std::make_shared<SimulatedProcess>(processId));
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR *fileName, DWORD size)
{
    QJsonObject entry;
    if (!openedProcess(process, &entry))
        return 0;
    const QJsonValue path = entry.value(QStringLiteral("moduleFileName"));
    // Only the program module is known; a missing path stands for a process
    // whose memory cannot be read (a 64-bit process seen from WOW64).
    if (module || !path.isString()) {
        SetLastError(ERROR_PARTIAL_COPY);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return sim::copyTruncated(path.toString(), fileName, size);
}

DWORD GetProcessImageFileNameW(HANDLE process, WCHAR *imageFileName, DWORD size)
{
    QJsonObject entry;
    if (!openedProcess(process, &entry))
        return 0;
    const QJsonValue path = entry.value(QStringLiteral("imageFileName"));
    if (!path.isString()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (!sim::copyToBuffer(path.toString(), imageFileName, size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return DWORD(path.toString().size());
}

} // namespace platform
