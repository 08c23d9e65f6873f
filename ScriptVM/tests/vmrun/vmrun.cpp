// Test driver of the script VM: compiles a script with the VM code
// generator (or loads a stored program), binds the standard host functions,
// links and runs it.
//
//   vmrun FILE.st [--max-steps N] [--trace FLAGS] [--listing] [--hex OUT]
//   vmrun --load FILE.hex [options]
//   vmrun --image FILE.json [options]
//
// WRITE text on standard output; compiler messages, link messages, runtime
// errors and traces on standard error. Exit status: 0 the run ended, 1 a
// runtime error, 2 unusable input or arguments, 3 the link failed, 4 the
// step budget ran out.

#include "ScriptVm.h"
#include "VmPrograms.h"
#include "vm/HostFunctions.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

// Unscoped, so that usage() and main() can return the values as the process's exit status without
// a cast.
enum Exit { Ended = 0, RuntimeFailure = 1, Unusable = 2, LinkFailed = 3, Budget = 4 };

int usage(const char* text)
{
    std::fprintf(stderr,
                 "vmrun: %s\n"
                 "usage: vmrun FILE.st | --load FILE.hex | --image FILE.json\n"
                 "             [--max-steps N] [--trace FLAGS] [--listing] [--hex OUT]\n",
                 text);
    return Unusable;
}

// readAll() cannot report a failure itself, so a read that breaks off shows up in error() alone.
// bytes may then hold a part of the file.
bool readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Base 0 takes decimal, 0x and leading-zero octal: "0x10" gives 16, "010" gives 8. Empty text
// fails on end != text, "12x" on the character left over. Overflow clamps to the 64-bit limits,
// which the caller's range test rejects.
bool parseNumber(const char* text, qint64& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end && end != text && *end == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString script, hexFile, imageFile, hexOut;
    qint64 maxSteps = -1;
    qint64 traceFlags = 0;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--max-steps") || !std::strcmp(a, "--trace")) {
            qint64 n = 0;
            // The range makes the later narrowing to 32 bits keep the value of maxSteps; a trace
            // value of -1 becomes a mask with all 32 bits set. The third character of the option,
            // 'm' or 't', picks the variable.
            if (!hasValue || !parseNumber(argv[i + 1], n) || n < -1 || n > 0x7fffffff)
                return usage("option without a number");
            (a[2] == 'm' ? maxSteps : traceFlags) = n;
            ++i;
        } else if (!std::strcmp(a, "--listing")) {
            listing = true;
        } else if (!std::strcmp(a, "--hex") || !std::strcmp(a, "--load") || !std::strcmp(a, "--image")) {
            if (!hasValue)
                return usage("option without a file");
            // The third character tells --hex, --load and --image apart. A repeated option
            // replaces the earlier path.
            QString& target = a[2] == 'h' ? hexOut : a[2] == 'l' ? hexFile : imageFile;
            target = QString::fromLocal8Bit(argv[++i]);
        } else if (a[0] == '-' || !script.isEmpty()) {
            return usage("unexpected argument");
        } else {
            script = QString::fromLocal8Bit(a);
        }
    }
    // Exactly one input has to be given; a script together with --load adds up to 2 and is
    // refused. --hex names an output and does not count.
    if (int(!script.isEmpty()) + int(!hexFile.isEmpty()) + int(!imageFile.isEmpty()) != 1)
        return usage("give one script, --load or --image");

    QTextStream out(stdout);
    QTextStream err(stderr);
    ScriptVm vm;
    const QString input = !script.isEmpty() ? script : !hexFile.isEmpty() ? hexFile : imageFile;
    QByteArray bytes;
    if (!readFile(input, bytes)) {
        err << "vmrun: cannot read " << input << Qt::endl;
        return Unusable;
    }
    if (!script.isEmpty()) {
        QStringList messages;
        const bool compiled = VmPrograms::compileScript(bytes, vm, messages);
        for (const QString& message : messages)
            err << message << '\n';
        err.flush();
        if (!compiled)
            return Unusable;
    } else if (!hexFile.isEmpty()) {
        // Trimmed because a text file usually ends in a newline, which is not part of the hex
        // text.
        if (!vm.loadProgramFromHex(QString::fromLatin1(bytes).trimmed())) {
            err << "vmrun: " << input << ": not a program hex text" << Qt::endl;
            return Unusable;
        }
    } else {
        QString reason;
        if (!VmPrograms::loadImage(bytes, vm, reason)) {
            err << "vmrun: " << input << ": " << reason << Qt::endl;
            return Unusable;
        }
    }

    // Written before host functions are bound, so the file holds the program as compiled or loaded
    // and exists even if linking fails later. flush() brings out write errors that buffering would
    // hide.
    if (!hexOut.isEmpty()) {
        QFile file(hexOut);
        const QByteArray hex = vm.programToHex().toLatin1();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(hex) != hex.size() || !file.flush()) {
            err << "vmrun: cannot write " << hexOut << Qt::endl;
            return Unusable;
        }
    }

    // Collected, so that the exit status can tell a reported runtime error.
    QString errors;
    QTextStream errorText(&errors);
    vm.errorStream = &errorText;
    vm.writeStream = &out;
    // --listing needs the stream too, even when no trace flags are set.
    vm.traceStream = traceFlags || listing ? &err : nullptr;
    vm.runFlags = quint32(traceFlags);
    vm.runLimit = qint32(maxSteps);
    if (listing)
        vm.dumpProgram();

    // Registration has to precede linkExternals(), which resolves the program's externals against
    // the host functions.
    registerStandardFunctions(&vm);
    registerMessageFunctions(&vm);
    std::vector<ScriptVariant> hostValues;
    vm.packExternals(hostValues);
    // The result is tested further down, after the link messages have been printed.
    const bool linked = vm.linkExternals();
    vm.allocateStatics();
    errorText.flush();
    err << errors;
    err.flush();
    if (!linked)
        return LinkFailed;

    // Link messages are already out; left in place they would be printed twice and searched for
    // runtime errors below.
    errors.clear();
    vm.run();
    // Program output goes out before the errors, which keeps that order when both streams share a
    // terminal.
    out.flush();
    errorText.flush();
    err << errors;
    err.flush();
    // A runtime error is recognised by its text, so this string has to match the VM's wording. The
    // test comes first, so an error takes precedence over a spent budget.
    if (errors.contains(QLatin1String("] Runtime error:")))
        return RuntimeFailure;
    if (vm.runState == 1) {
        err << "vmrun: step budget of " << maxSteps << " ran out at pc=" << quint32(vm.pc) << Qt::endl;
        return Budget;
    }
    return Ended;
}
