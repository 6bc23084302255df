/*
 * Maps handle values to shared kernel objects for the whole process, with one mutex around the
 * map. insertHandle stores an object under a new value, handleObject lends out a shared reference,
 * and CloseHandle drops the table's own. A wait therefore keeps its object alive even if another
 * thread closes the handle meanwhile, and it runs without the table's lock.
 */
#include "platform/sim/handletable.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct HandleTable
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<sim::KernelObject>> objects;
    // Handle values are multiples of four, as Windows hands them out.
    std::uintptr_t lastValue = 0;
};

HandleTable &handleTable()
{
    static HandleTable table;
    return table;
}

} // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    const std::shared_ptr<sim::KernelObject> object = sim::handleObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    // Closing the own process's pseudo-handle does nothing, and succeeds.
    if (handle == GetCurrentProcess())
        return TRUE;
    std::shared_ptr<sim::KernelObject> object;
    {
        HandleTable &table = handleTable();
        const std::lock_guard<std::mutex> guard(table.mutex);
        const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moved out before the erase, so that the destructor runs after the guard is gone; one
        // that closed a handle itself would otherwise lock the mutex twice.
        object = std::move(found->second);
        table.objects.erase(found);
    }
    // The object may end here, outside the table's lock.
    return TRUE;
}

namespace sim {

KernelObject::~KernelObject() = default;

DWORD KernelObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable &table = handleTable();
    const std::lock_guard<std::mutex> guard(table.mutex);
    // Counting up first gives 4, 8, 12 and so on: zero is skipped, and closing a handle does not
    // free its value for another object.
    table.lastValue += 4;
    table.objects.emplace(table.lastValue, std::move(object));
    return reinterpret_cast<HANDLE>(table.lastValue);
}

std::shared_ptr<KernelObject> handleObject(HANDLE handle)
{
    HandleTable &table = handleTable();
    const std::lock_guard<std::mutex> guard(table.mutex);
    const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

} // namespace sim

} // namespace platform
