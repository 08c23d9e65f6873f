/*
 * Turns a C source into a DOF document that a test can load. build() runs the compiler and then
 * scriptfe through run(), loads the YAML scriptfe wrote, adds dependencies and main function, and
 * saves the result twice. A failing step ends the build with false and a message in the caller's
 * error string. Libraries have to be built into the same folder before the modules that depend on
 * them.
 */
#pragma once

// DOF documents of the C fixtures in data/native: compiled by clang-14 for
// x86-64 and turned into documents by scriptfe elf2dof; library
// dependencies and the main function name are added afterwards, as the
// compile driver would have written them.

#include "ExtQVariant.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace NativeFixtures {

inline QString clang()
{
    return QStandardPaths::findExecutable(QStringLiteral("clang-14"));
}

inline bool run(const QString& program, const QStringList& args, QString& error)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished() is also false when the program could not be started, so a missing program,
    // a run over 60 seconds, a crash and a non-zero exit code all take this branch.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + " " + args.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// Builds folder/DOF_<name>.ubjson from data/native/<source>. Libraries are
// module names already built into folder.
inline bool build(const QString& folder, const QString& source, const QByteArray& name, QString& error,
                  const QList<QByteArray>& libraries = {}, const QByteArray& mainFunc = {})
{
    const QString object = folder + "/" + QString::fromUtf8(name) + ".o";
    const QString project = folder + "/project-" + QString::fromUtf8(name);
    if (!run(clang(),
             {"--target=x86_64-unknown-linux-gnu", "-mcmodel=large", "-fno-pic", "-ffreestanding",
              "-fno-asynchronous-unwind-tables", "-fno-zero-initialized-in-bss", "-O2", "-c",
              QStringLiteral(SCADA_TEST_DATA_DIR "/native/") + source, "-o", object},
             error))
        return false;
    const QString module = "DOF_" + QString::fromUtf8(name);
    if (!run(QStringLiteral(SCRIPTFE_PATH), {"elf2dof", object, project, module}, error))
        return false;
    ExtQVariant doc;
    if (!doc.load(project + "/scripts/DOF/" + module + ".yaml", ExtQVariant::BySuffix)) {
        error = "cannot read the document of " + module;
        return false;
    }
    if (!libraries.isEmpty()) {
        ExtQVariant& deps = doc["LibDependense"];
        deps.makeList();
        for (const QByteArray& library : libraries) {
            ExtQVariant lib;
            // The dependency entry repeats the CompileTime found in the library's own document, so
            // rebuilding a library means building its dependents again to keep the two equal.
            if (!lib.load(folder + "/DOF_" + QString::fromUtf8(library) + ".yaml")) {
                error = "library not built: " + QString::fromUtf8(library);
                return false;
            }
            ExtQVariant entry;
            entry["ident"] = ExtQVariant(QString::fromUtf8(library));
            entry["compileTime"] = lib.value("CompileTime");
            deps.append(entry);
        }
    }
    if (!mainFunc.isEmpty())
        doc["main"]["MainFunc"] = ExtQVariant(QString::fromUtf8(mainFunc));
    // The YAML copy is what a later build() reads when this module is named as a library.
    if (!doc.save(folder + "/" + module + ".yaml") || !doc.save(folder + "/" + module + ".ubjson")) {
        error = "cannot write " + module;
        return false;
    }
    return true;
}

} // namespace NativeFixtures
