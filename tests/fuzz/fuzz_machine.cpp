// The simulated machine's machine.json, through its check and the machine
// queries that read it. Promises: no crash and no undefined behaviour
// whatever the file holds; a file that does not parse, or holds a value of
// the wrong type or range, is named by the check; and a file the check
// passes is one every query reads.
#include "tests/fuzz/fuzzsupport.h"

#include "platform/sim/machinefolder.h"
#include "system/elevation.h"
#include "system/osversion.h"
#include "system/programfolders.h"
#include "system/toplevelwindows.h"
#include "system/userfolders.h"
#include "system/volumes.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString machineJson;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    qputenv("QUARV_SIM_DIR", QFile::encodeName(fuzzScratchFolder()));
    machineJson = fuzzScratchFolder() + QStringLiteral("/machine.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform::sim;
    const QByteArray bytes = fuzzBytes(data, size);
    fuzzWriteFile(machineJson, bytes);
    const QString problem = machineFileProblem();
    if (!QJsonDocument::fromJson(bytes).isObject())
        FUZZ_CHECK(!problem.isEmpty());

    // Every query, whether the file is sound or not.
    systemVersion();
    nativeArchitecture();
    nativeBitness();
    processArchitecture();
    programsFolders();
    startMenuProgramsFolder();
    localAppDataFolder();
    userProfileFolder();
    desktopFolder();
    downloadsFolder();
    tempFolderPath();
    isElevated();
    const QList<VolumeInfo> volumes = volumeDevices();
    for (const WindowInfo &window : enumerateWindows())
        processImagePath(volumes, window.processId());

    if (problem.isEmpty()) {
        const QJsonObject machine = QJsonDocument::fromJson(bytes).object();
        for (auto key = machine.begin(); key != machine.end(); ++key) {
            QJsonValue value;
            FUZZ_CHECK(machineValue(key.key(), &value));
        }
    }
    return 0;
}
