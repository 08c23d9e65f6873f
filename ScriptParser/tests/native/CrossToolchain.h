#pragma once

// The controller processors the native back end builds for, as the tests run
// them: the arch name of the target parameters, the triple, the C compiler
// that links for it and the user-mode emulator (none for the host, x86-64).

#include "ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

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
