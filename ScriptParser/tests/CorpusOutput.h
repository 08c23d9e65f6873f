#pragma once

// Shared by the corpus tests: the programs of a folder and how two outputs
// are compared.

#include "ChildProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

// The base names of the *.st files of a folder, sorted.
inline std::vector<std::string> corpusProgramNames(const QString& folder)
{
    std::vector<std::string> names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names.push_back(QFileInfo(file).completeBaseName().toStdString());
    return names;
}

// "line N: <label> 'a' / twin 'b'" for the first line that differs.
inline std::string firstDifference(const QByteArray& actual, const QByteArray& twin, const char* label)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> b = twin.split('\n');
    const int n = std::max(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<end of output>");
        const QByteArray right = i < b.size() ? b[i] : QByteArray("<end of output>");
        if (left != right)
            return "line " + std::to_string(i + 1) + ": " + label + " '" + left.toStdString() + "' / twin '"
                   + right.toStdString() + "'";
    }
    return "no line differs";
}

using OutputWords = QList<QList<QByteArray>>;

// Blank-separated words per line; blank lines at the end do not count.
inline OutputWords outputWords(const QByteArray& text)
{
    OutputWords lines;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray simple = line.simplified();
        lines.append(simple.isEmpty() ? QList<QByteArray>() : simple.split(' '));
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What is wrong with the pairing of a corpus folder: a script with no twin
// or two (<name>.c and <name>.pas), a twin with no script. Empty when each
// script has exactly one twin.
inline std::string corpusTwinProblems(const QString& folder)
{
    const QDir programs(folder);
    std::string problems;
    for (const QString& script : programs.entryList({QStringLiteral("*.st")}, QDir::Files)) {
        const QString base = QFileInfo(script).completeBaseName();
        if (programs.exists(base + ".c") == programs.exists(base + ".pas"))
            problems += base.toStdString() + ": needs exactly one twin\n";
    }
    for (const QString& twin : programs.entryList({QStringLiteral("*.c"), QStringLiteral("*.pas")}, QDir::Files)) {
        if (!programs.exists(QFileInfo(twin).completeBaseName() + ".st"))
            problems += twin.toStdString() + " has no script\n";
    }
    return problems;
}

// Builds the twin <name>.c (clang-14 -O2) or <name>.pas (fpc -O2) of a
// corpus program into outDir; the program's path, or an empty text with the
// reason in `why`. `missing` is set when the compiler is not installed.
inline QString buildCorpusTwin(const QString& folder, const QString& name, const QString& outDir, std::string& why,
                               bool* missing = nullptr)
{
    const QString c = folder + "/" + name + ".c";
    const QString pas = folder + "/" + name + ".pas";
    const QString exe = outDir + "/" + name;
    const bool isC = QFileInfo::exists(c);
    if (!isC && !QFileInfo::exists(pas)) {
        why = "no twin " + name.toStdString() + ".c or .pas";
        return {};
    }
    const QString compiler = isC ? QStringLiteral("/usr/bin/clang-14") : QStringLiteral("/usr/bin/fpc");
    if (!QFileInfo(compiler).isExecutable()) {
        if (missing)
            *missing = true;
        why = compiler.toStdString() + " is not installed";
        return {};
    }
    // Units and objects go to outDir, never next to the source.
    const ProcessOutcome r =
        isC ? runProcess(compiler, {QStringLiteral("-O2"), QStringLiteral("-o"), exe, c, QStringLiteral("-lm")})
            : runProcess(compiler, {QStringLiteral("-O2"), QStringLiteral("-v0"), "-FU" + outDir, "-o" + exe, pas});
    if (r.exitCode != 0 || !QFileInfo(exe).isExecutable()) {
        why = "twin does not build:\n" + r.out.toStdString() + r.err.toStdString();
        return {};
    }
    return exe;
}
