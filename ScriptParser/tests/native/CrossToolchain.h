#pragma once

// The controller processors the native back end builds for, as the tests run
// them: the arch name of the target parameters, the triple, the C compiler
// that links for it and the user-mode emulator (none for the host, x86-64).

#include "ChildProcess.h"
#include "FolderFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

struct CrossArch
{
    const char* arch;     // "arch" of the target parameters
    const char* triple;   // llc's -mtriple
    bool largeCode;       // llc's -code-model=large
    const char* compiler; // C compiler that links for the triple
    const char* emulator; // qemu user mode; empty for the host
    const char* sysroot;  // qemu -L
};

inline const CrossArch* crossArches(int* count)
{
    static const CrossArch arches[] = {
        {"x86_64", "x86_64-unknown-linux-gnu", true, "cc", "", ""},
        {"x86", "i686-unknown-linux-gnu", false, "i686-linux-gnu-gcc", "qemu-i386", "/usr/i686-linux-gnu"},
        {"arm", "arm-unknown-linux-gnueabi", false, "arm-linux-gnueabi-gcc", "qemu-arm", "/usr/arm-linux-gnueabi"},
        {"arm64", "aarch64-unknown-linux-gnu", false, "aarch64-linux-gnu-gcc", "qemu-aarch64",
         "/usr/aarch64-linux-gnu"},
    };
    *count = int(sizeof arches / sizeof arches[0]);
    return arches;
}

inline const CrossArch* findCrossArch(const QString& name)
{
    int count = 0;
    const CrossArch* arches = crossArches(&count);
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(arches[i].arch))
            return &arches[i];
    }
    return nullptr;
}

inline QString stubRuntimeSource()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native/stub_runtime.c");
}

// The tools the arch needs that are not installed, joined by ", " (empty when
// all are there).
inline QString missingTools(const CrossArch& arch, const QStringList& more = {})
{
    QStringList tools = more;
    tools << QString::fromLatin1(arch.compiler);
    if (*arch.emulator)
        tools << QString::fromLatin1(arch.emulator);
    QStringList missing;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    if (*arch.sysroot && !QFileInfo(QString::fromLatin1(arch.sysroot)).isDir())
        missing << QString::fromLatin1(arch.sysroot);
    return missing.join(QStringLiteral(", "));
}

// Compiles and links C sources and objects into a non-PIE executable.
inline ProcessOutcome linkForArch(const CrossArch& arch, const QStringList& inputs, const QString& output)
{
    QStringList args{QStringLiteral("-O2"), QStringLiteral("-no-pie"), QStringLiteral("-fno-pie"),
                     QStringLiteral("-w"), QStringLiteral("-o"), output};
    args << inputs << QStringLiteral("-lm");
    return runProcess(QString::fromLatin1(arch.compiler), args);
}

// Runs a program built for the arch (under its emulator when there is one),
// without core files when it crashes.
inline ProcessOutcome runForArch(const CrossArch& arch, const QString& program, const QStringList& args = {})
{
    QStringList all{QStringLiteral("-c"), QStringLiteral("ulimit -c 0; exec \"$0\" \"$@\"")};
    if (*arch.emulator)
        all << QString::fromLatin1(arch.emulator) << QStringLiteral("-L") << QString::fromLatin1(arch.sysroot);
    all << program << args;
    return runProcess(QStringLiteral("/bin/sh"), all);
}

// The IR name of the main body: the program's name in lower case.
inline QString mainBodyName(const QByteArray& script)
{
    const QRegularExpression program(QStringLiteral("^\\s*PROGRAM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                     QRegularExpression::MultilineOption |
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = program.match(QString::fromUtf8(script));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// A script built for the arch into program: the compile driver's object
// (scriptfe native for the arch), the entries whose C library namesakes
// differ renamed to the stub's, and a C driver that calls the main body
// (mainBody, the lower-cased program name) calls times in a row, linked
// -no-pie with the runtime stub. Work files go to folder; irOptions go to
// scriptfe native as they are (e.g. --type-tree FILE).
// Returns an empty text, or the step that failed with its output.
inline QString buildScriptForArch(const CrossArch& arch, const QString& script, const QString& mainBody,
                                  unsigned calls, const QString& folder, const QString& program,
                                  const QStringList& irOptions = {})
{
    const QString object = folder + QStringLiteral("/script.o");
    const ProcessOutcome built = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                            QStringList{QStringLiteral("native"), script, QStringLiteral("--arch"),
                                                        QString::fromLatin1(arch.arch), QStringLiteral("--project"),
                                                        folder + QStringLiteral("/project"),
                                                        QStringLiteral("--keep-object"), object} +
                                                irOptions);
    if (built.exitCode != 0)
        return QStringLiteral("scriptfe native failed:\n") + QString::fromUtf8(built.out + built.err);

    // The main body may be called main: it gets the driver's name.
    const ProcessOutcome renamed = runProcess(
        QStringLiteral("llvm-objcopy-14"),
        {QStringLiteral("--redefine-sym"), QStringLiteral("abs=stubrt_abs"), QStringLiteral("--redefine-sym"),
         QStringLiteral("log=stubrt_log"), QStringLiteral("--redefine-sym"), QStringLiteral("trunc=stubrt_trunc"),
         QStringLiteral("--redefine-sym"), mainBody + QStringLiteral("=scriptfe_main_body"), object});
    if (renamed.exitCode != 0)
        return QStringLiteral("llvm-objcopy-14 failed:\n") + QString::fromUtf8(renamed.err);

    const QString driver = folder + QStringLiteral("/driver.c");
    const QByteArray driverText = "extern void scriptfe_main_body(void);\n"
                                  "int main(void)\n{\n    for (int i = 0; i < " +
                                  QByteArray::number(calls) +
                                  "; ++i)\n        scriptfe_main_body();\n    return 0;\n}\n";
    if (!writeTestFile(driver, driverText))
        return QStringLiteral("cannot write ") + driver;
    const ProcessOutcome linked = linkForArch(arch, {driver, stubRuntimeSource(), object}, program);
    if (linked.exitCode != 0)
        return QStringLiteral("linking failed:\n") + QString::fromUtf8(linked.err);
    return QString();
}

// Builds script for the named arch as buildScriptForArch does (work files and
// the program in folder), runs it and expects a clean exit that printed
// output. Skips the test when a tool is not installed.
inline void expectScriptRunsForArch(const QString& archName, const QString& script, unsigned calls,
                                    const QString& folder, const std::string& output,
                                    const QStringList& irOptions = {})
{
    const CrossArch* arch = findCrossArch(archName);
    ASSERT_NE(arch, nullptr);
    const QString missing = missingTools(*arch, {QStringLiteral("llvm-objcopy-14")});
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();

    const QString program = folder + QStringLiteral("/script");
    const QString built =
        buildScriptForArch(*arch, script, QStringLiteral("main"), calls, folder, program, irOptions);
    ASSERT_TRUE(built.isEmpty()) << built.toStdString();
    const ProcessOutcome ran = runForArch(*arch, program);
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), output);
}
