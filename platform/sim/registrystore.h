#pragma once

#include "platform/registry.h"
#include "platform/sim/registrytree.h"

#include <QString>

#include <functional>
#include <memory>

// The simulated registry's file, "registry.reg" in the machine folder, shared
// by every process that uses the machine. Readers take no lock: the file is
// only ever replaced whole, so they see the state before or after a change.
namespace platform::sim {

// The path of the machine's registry file.
QString registryFilePath();

// The registry as it is now, shared by the readers of the same file content
// (the file is read on every call but parsed again only when it changed). A
// missing or empty file is an empty registry. ERROR_REGISTRY_CORRUPT when the
// file does not parse (also warned about, with the reason),
// ERROR_REGISTRY_IO_FAILED when it cannot be read; error, when given, then
// says why. Thread-safe.
using RegistrySnapshot = std::shared_ptr<const RegistryTree>;
LONG readRegistry(RegistrySnapshot *tree, QString *error = nullptr);

// A change to the registry: returns ERROR_SUCCESS and sets changed when it
// altered the tree, or an error code that discards whatever it did.
using RegistryChange = std::function<LONG(RegistryTree &tree, bool &changed)>;

// Applies change to the current registry under a lock that every process of
// the machine respects: the file is read afresh inside the lock, so no other
// process's change is lost, and written to a temporary file that replaces the
// old one only when complete, so a crash never leaves half a registry.
// A file that does not parse is never overwritten: the change is refused
// with ERROR_REGISTRY_CORRUPT. ERROR_REGISTRY_IO_FAILED when the lock or
// the write fails. Thread-safe.
LONG changeRegistry(const RegistryChange &change, QString *error = nullptr);

// How long a change waits for the lock that another process holds: 30
// seconds, which tests shorten.
void setRegistryLockTimeout(int milliseconds);

} // namespace platform::sim
