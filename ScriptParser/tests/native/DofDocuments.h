#pragma once

// Compiled module documents for the builder tests: objects made by LLVM's
// own tools, one build with the standard output captured, and the two
// copies read back by independent Python readers.

#include "ChildProcess.h"
#include "FolderFiles.h"

#include "native/DOFBuilder.h"

#include <ExtQVariant.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

// The tools that are not installed, joined by ", ".
inline QString missingDofTools(const QStringList& tools)
{
    QStringList absent;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            absent << tool;
    }
    return absent.join(QStringLiteral(", "));
}

// yaml2obj-14 on text into path; the tool's complaint, or empty.
inline QString objectFromYaml(const QByteArray& text, const QString& path)
{
    const QString source = path + QStringLiteral(".yaml");
    if (!writeTestFile(source, text))
        return QStringLiteral("cannot write ") + source;
    const ProcessOutcome made =
        runProcess(QStringLiteral("yaml2obj-14"), {source, QStringLiteral("-o"), path});
    return made.exitCode == 0 ? QString() : QString::fromUtf8(made.err);
}

struct DofBuild
{
    QString failure;
    std::string out; // what the builder wrote to the standard output
    ExtQVariant document;
};

// One build with a builder of its own; the document as built.
inline DofBuild buildDof(CodeGeneratorLLVM* generator, const QString& project, const QString& object,
                         const QByteArray& name)
{
    DofBuild result;
    DOFBuilder builder(generator);
    ::testing::internal::CaptureStdout();
    result.failure = builder.build(QFile::encodeName(project), QFile::encodeName(object), name);
    result.out = ::testing::internal::GetCapturedStdout();
    result.document = builder.document();
    return result;
}

inline QString dofPath(const QString& project, const QString& name, const char* suffix)
{
    return project + QStringLiteral("/scripts/DOF/") + name + QLatin1String(suffix);
}

// Runs the Python comparison over pairs of "NAME.yaml" / "NAME.ubjson" base
// paths: PyYAML's BaseLoader (every scalar a text) against the UBJSON peer.
// A UBJSON number must equal its YAML text read as a number, a UBJSON text
// the YAML text itself, a null "~"; maps in the same key order. Also:
// "CompileTime" is an integer (not a float) within a minute of now, and
// every "ident" a UBJSON text. Returns the script's complaints, empty when
// all agree.
inline QString compareDofCopies(const QStringList& bases)
{
    static const char kScript[] = R"PY(
import math, sys, time, yaml
sys.path.insert(0, sys.argv[1])
import ubjson_tree_dump

def same(y, u, where, problems):
    if isinstance(u, dict):
        if not isinstance(y, dict):
            problems.append('%s: map against %r' % (where, y)); return
        if list(y.keys()) != list(u.keys()):
            problems.append('%s: keys %s against %s' % (where, list(y.keys()), list(u.keys()))); return
        for k in u:
            if k == 'ident' and not isinstance(u[k], str):
                problems.append('%s/ident: not a text in UBJSON: %r' % (where, u[k]))
            same(y[k], u[k], where + '/' + k, problems)
    elif isinstance(u, list):
        if not isinstance(y, list) or len(y) != len(u):
            problems.append('%s: list of %d against %r' % (where, len(u), y)); return
        for i, (a, b) in enumerate(zip(y, u)):
            same(a, b, '%s[%d]' % (where, i), problems)
    elif u is None:
        if y != '~':
            problems.append('%s: null against %r' % (where, y))
    elif isinstance(u, bool):
        if y != ('true' if u else 'false'):
            problems.append('%s: %r against %r' % (where, u, y))
    elif isinstance(u, int):
        try:
            ok = int(y) == u
        except (TypeError, ValueError):
            ok = False
        if not ok:
            problems.append('%s: integer %d against %r' % (where, u, y))
    elif isinstance(u, float):
        try:
            v = float(y)
            ok = v == u or (math.isnan(v) and math.isnan(u))
        except (TypeError, ValueError):
            ok = False
        if not ok:
            problems.append('%s: number %r against %r' % (where, u, y))
    elif y != u:
        problems.append('%s: text %r against %r' % (where, u, y))

problems = []
now = int(time.time() * 1000000) + 11644473600000000
for base in sys.argv[2:]:
    with open(base + '.yaml', encoding='utf-8') as f:
        y = yaml.load(f, Loader=getattr(yaml, 'CBaseLoader', yaml.BaseLoader))
    u = ubjson_tree_dump.read(base + '.ubjson')
    same(y, u, base, problems)
    t = u.get('CompileTime') if isinstance(u, dict) else None
    if not isinstance(t, int) or isinstance(t, bool) or abs(t - now) > 60000000:
        problems.append('%s: CompileTime %r is no integer within a minute of %d' % (base, t, now))
print('\n'.join(problems[:20]))
)PY";
    const ProcessOutcome python = runProcess(
        QStringLiteral(SCADA_PYTHON),
        QStringList{QStringLiteral("-c"), QString::fromUtf8(kScript),
                    QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers")} + bases);
    if (python.exitCode != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.err);
    return QString::fromUtf8(python.out).trimmed();
}
