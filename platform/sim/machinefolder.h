#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>

// The simulated Windows machine lives in one folder: QUARV_SIM_DIR, or a
// folder under the user's data location. Every file in it is optional; a
// missing file or key holds the state of a fresh 64-bit Windows 10 machine.
// Only the simulation uses these helpers, so they may speak Qt.
namespace platform::sim {

// The machine folder's absolute path, whether or not it exists yet.
QString machineFolderPath();

// The machine folder, created on first use.
QString machineFolder();

// The longest machine folder path whose default folders all fit MAX_PATH
// (259 characters and the terminating NUL): the deepest of them, the Start
// menu's programs folder, lies 74 characters below it. Beyond, Windows calls
// cannot hand those folders out and the installer finds none.
constexpr int maxMachineFolderLength = 185;

// The absolute path of a file inside the machine folder.
QString machineFile(const QString &name);

// Why the machine folder cannot hold a machine (it is a file, or it cannot
// be created), or empty when it can.
QString machineFolderProblem();

// The value of a top-level key of machine.json, read afresh on every call
// (tests and other processes change the file while the installer runs):
// undefined when the file or the key is missing. False, with a warning that
// says why, when the machine is broken there: machine.json exists but cannot
// be read or is no JSON object, or the key's value has the wrong type or is
// out of range. The calls that read it then fail; nothing falls back to a
// fresh machine's value in silence.
bool machineValue(const QString &key, QJsonValue *value);

// A top-level switch of machine.json that is on unless the machine turns it
// off ("fileViews": false); false when machine.json cannot be read, as
// machineValue.
[[nodiscard]] bool machineSwitch(const QString &key, bool *on);

// What is wrong with the machine folder or machine.json, naming the file
// and the key at fault, or empty when nothing is; for tools, which report
// it to the person who wrote the file.
QString machineFileProblem();

// Replaces a top-level key of machine.json with what change makes of its
// current value (undefined when missing; an undefined result removes the
// key). The file is rewritten atomically under a lock, so concurrent writers
// in other processes lose nothing; it is left alone when nothing changes. Fails, leaving the file
// alone, when it exists but does not parse or cannot be written.
bool updateMachineValue(const QString &key,
                        const std::function<QJsonValue(const QJsonValue &)> &change);

// A folder below the machine folder that stands for a Windows folder, such
// as "drives/C/Program Files"; created on first use.
QString machineSubfolder(const QString &relativePath);

// A whole number written in machine.json (handles, process ids), or
// fallback when the value is missing. Only for values that machineValue
// has checked.
qint64 machineInteger(const QJsonValue &value, qint64 fallback);

// An image-file machine written in machine.json as a number or as "x86",
// "x86_64" or "arm64"; fallback when the value is missing. Only for values
// that machineValue has checked.
int imageFileMachine(const QJsonValue &value, int fallback);

// Whether the simulated Windows is a 64-bit system: what the native machine
// of IsWow64Process2 says, else what IsWow64Process reports (no WOW64 when it
// is missing or fails). False when machine.json cannot tell (see
// machineValue).
bool isNative64BitMachine(bool *is64Bit);

// The TokenElevationType of this process's token (1 default, 2 full,
// 3 limited; 0 when the token cannot be read, -1 when machine.json cannot
// tell). A process that the simulated shell started with the "runas" verb
// carries QUARV_SIM_ELEVATED=1 in its environment and reads as fully
// elevated; every other process gets the machine's "elevationType" (a
// limited token on a fresh machine).
int tokenElevationType();

} // namespace platform::sim
