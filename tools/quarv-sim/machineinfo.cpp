/*
 * Gathers what the installer's system queries report about the current machine into one JSON
 * object and turns such an object into lines of text. machineInfo() asks the queries and lets two
 * helpers pack the installed programs and the open windows into arrays. machineInfoText() asks
 * nothing itself: it reads the facts back from the object by key, so both forms show the same
 * state. The key strings are the contract between the two, and a key changed on one side reads as
 * empty, zero or false on the other.
 */
#include "tools/quarv-sim/machineinfo.h"

#include "system/elevation.h"
#include "system/installedsoftware.h"
#include "system/osversion.h"
#include "system/programfolders.h"
#include "system/toplevelwindows.h"

#include <QJsonArray>

namespace {

QJsonArray installedSoftwareArray()
{
    QJsonArray programs;
    for (const Model::InstalledSoftware &program : enumerateInstalledSoftware()) {
        programs.append(
                QJsonObject { { QStringLiteral("name"), program.name() },
                              { QStringLiteral("version"), program.version() },
                              { QStringLiteral("comments"), program.comments() },
                              { QStringLiteral("uninstallString"), program.uninstallString() } });
    }
    return programs;
}

QJsonArray windowsArray()
{
    QJsonArray windows;
    for (const WindowInfo &window : enumerateWindows()) {
        windows.append(QJsonObject { { QStringLiteral("title"), window.title() },
                                     { QStringLiteral("processId"), window.processId() },
                                     { QStringLiteral("programPath"), window.programPath() } });
    }
    return windows;
}

// Makes an empty text visible in the readable form; the JSON form keeps the empty string, so a
// program reading it can test for that.
QString orNone(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

} // namespace

QJsonObject machineInfo()
{
    // Each call runs the queries again, as nothing is kept between calls. QJsonObject sorts its
    // keys, so the order here does not decide the order in the printed JSON.
    return QJsonObject {
        { QStringLiteral("nativeArchitecture"), architectureName(nativeArchitecture()) },
        { QStringLiteral("nativeBitness"), nativeBitness() },
        { QStringLiteral("processArchitecture"), architectureName(processArchitecture()) },
        { QStringLiteral("systemVersion"), systemVersion().toString() },
        { QStringLiteral("elevated"), isElevated() },
        { QStringLiteral("programsFolder"), programsFolder() },
        { QStringLiteral("programsFolders"), QJsonArray::fromStringList(programsFolders()) },
        { QStringLiteral("startMenuPrograms"), startMenuProgramsFolder() },
        { QStringLiteral("installedSoftware"), installedSoftwareArray() },
        { QStringLiteral("windows"), windowsArray() },
    };
}

QString machineInfoText(const QJsonObject &info)
{
    QString text;
    // Labels carry their own padding so that the values line up; a new label needs the same width.
    auto line = [&text](const char *label, const QString &value) {
        text += QLatin1String(label) + value + QLatin1Char('\n');
    };
    line("Native architecture:  ", info.value(QStringLiteral("nativeArchitecture")).toString());
    // The bitness is stored as a JSON number, for which toString() would give an empty string, so
    // it is read as an int first.
    line("Native bitness:       ",
         QString::number(info.value(QStringLiteral("nativeBitness")).toInt()));
    line("Process architecture: ", info.value(QStringLiteral("processArchitecture")).toString());
    line("System version:       ", info.value(QStringLiteral("systemVersion")).toString());
    line("Elevated:             ",
         info.value(QStringLiteral("elevated")).toBool() ? QStringLiteral("yes")
                                                         : QStringLiteral("no"));
    line("Programs folder:      ", orNone(info.value(QStringLiteral("programsFolder")).toString()));
    // One line per folder; an empty list prints no line at all, not even "(none)".
    for (const QJsonValue &folder : info.value(QStringLiteral("programsFolders")).toArray())
        line("Programs folders:     ", orNone(folder.toString()));
    line("Start menu programs:  ",
         orNone(info.value(QStringLiteral("startMenuPrograms")).toString()));

    const QJsonArray programs = info.value(QStringLiteral("installedSoftware")).toArray();
    // The count comes first, so a machine without programs still shows a line, with 0.
    line("Installed software:   ", QString::number(programs.size()));
    for (const QJsonValue &value : programs) {
        const QJsonObject program = value.toObject();
        // All four texts go into one arg() call, so a "%2" inside a program's name is not taken
        // for a placeholder. Name "Tool", version "1.2", no comments and "remove.exe" give "Tool
        // 1.2 |  | remove.exe".
        line("  ",
             QStringLiteral("%1 %2 | %3 | %4")
                     .arg(program.value(QStringLiteral("name")).toString(),
                          program.value(QStringLiteral("version")).toString(),
                          program.value(QStringLiteral("comments")).toString(),
                          program.value(QStringLiteral("uninstallString")).toString()));
    }
    const QJsonArray windows = info.value(QStringLiteral("windows")).toArray();
    line("Windows:              ", QString::number(windows.size()));
    for (const QJsonValue &value : windows) {
        const QJsonObject window = value.toObject();
        // The quotes keep an empty title visible. Title "Setup", process 42 and no path give
        // "Setup" in quotes, then process 42 (none).
        line("  ",
             QStringLiteral("\"%1\" process %2 %3")
                     .arg(window.value(QStringLiteral("title")).toString())
                     .arg(window.value(QStringLiteral("processId")).toInt())
                     .arg(orNone(window.value(QStringLiteral("programPath")).toString())));
    }
    return text;
}
