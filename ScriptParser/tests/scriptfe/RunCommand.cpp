/*
 * Compiles one script to an object in memory and runs its main body in a child process.
 * runRunCommand reads the command line into RunSettings, has NativeCompile lower the script,
 * verifies the module and emits the object; loadAndRun then finds the entry and runInChild calls
 * it. The object bytes and the entry name must be taken before the generator releases its module.
 * Failures after the command line is accepted are reported with the script's file name, and the
 * child's fate becomes the exit status.
 */
#include "RunCommand.h"

#include "CommandOutput.h"
#include "FdCapture.h"
#include "NativeCompile.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "stubrt/LoadedObject.h"
#include "stubrt/StubRuntime.h"

#include <QFile>
#include <QTemporaryDir>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Passed to compileFor with hasArch true, so the generator's own default processor is not used.
const char kArch[] = "x86_64";

int runUsageError(const char* text)
{
    std::fprintf(stderr, "scriptfe run: %s\n", text);
    printRunUsage(stderr);
    return 2;
}

// Runs the function in a child process; returns the command's exit status.
int runInChild(void (*function)(), unsigned calls, const QString& file, unsigned timeoutSeconds, bool countTouches)
{
    // Text still buffered at the fork would be copied into the child and printed twice, so both
    // streams are emptied first.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return fail(file, QStringLiteral("cannot fork: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (child == 0) {
        // A crash of the script ends the child by its signal, also under a
        // sanitizer that installs its own handlers.
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
            std::signal(signal, SIG_DFL);
        // No core files from a crashing script.
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::alarm(timeoutSeconds);
        // The calls share one process, so memory the program changes in one call is seen by the
        // next.
        for (unsigned i = 0; i < calls; ++i)
            function();
        // _exit below does not flush stdio, so the program's buffered output has to be written out
        // here.
        std::fflush(stdout);
        if (countTouches)
            std::fprintf(stderr, "tag_touch calls: %lld\n", stub_tag_touch_count());
        ::_exit(0);
    }
    int status = 0;
    // A signal that interrupts the wait is no failure; only other errors mean that the child is
    // lost.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(file, QStringLiteral("lost the child process"));
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGALRM)
            return fail(file, QStringLiteral("the program did not end within %1 s").arg(timeoutSeconds));
        return fail(file, QStringLiteral("the program was killed by signal %1 (%2)")
                              .arg(signal)
                              .arg(QString::fromLocal8Bit(::strsignal(signal))));
    }
    // Reached when the child was not killed. A non-zero status means that the script's code ended
    // the process itself, since the normal path ends with 0.
    const int code = WEXITSTATUS(status);
    if (code != 0)
        return fail(file, QStringLiteral("the program exited with status %1").arg(code));
    return 0;
}

struct RunSettings
{
    unsigned calls = 1;
    unsigned timeoutSeconds = 60;
    bool countTouches = false;
    bool optimise = true;
};

int loadAndRun(const QByteArray& object, const QString& entryName, const QString& file, const RunSettings& settings)
{
    // Has to live until runInChild returns, because the function pointer leads into the loaded
    // object; the forked child inherits that memory.
    LoadedObject loaded;
    QString error;
    if (!loaded.load(object, error))
        return fail(file, error);
    auto function = loaded.function<void (*)()>(entryName.toUtf8().constData());
    if (!function)
        return fail(file, QStringLiteral("no main body \"%1\" in the object").arg(entryName));
    return runInChild(function, settings.calls, file, settings.timeoutSeconds, settings.countTouches);
}

} // namespace

void printRunUsage(FILE* stream)
{
    std::fputs("       scriptfe run FILE [--timeout SECONDS] [--calls N] [--type-tree TREE.yaml] [--tag-touch-count]\n"
               "           [--unoptimised]\n",
               stream);
}

int runRunCommand(int argc, char** argv)
{
    QString file;
    RunSettings settings;
    // References into settings, so the option handlers below store their numbers straight into
    // what loadAndRun receives.
    unsigned& timeoutSeconds = settings.timeoutSeconds;
    unsigned& calls = settings.calls;
    QString treeFile;
    // --tag-touch-count and --unoptimised take no value: taken out before
    // the options that do.
    std::vector<char*> rest;
    // The two switches may stand anywhere among the arguments; whatever is left keeps its order
    // for scanScriptArguments.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tag-touch-count") == 0)
            settings.countTouches = true;
        else if (std::strcmp(argv[i], "--unoptimised") == 0)
            settings.optimise = false;
        else
            rest.push_back(argv[i]);
    }
    // Empty when the value is a whole number from 1 to 2^32-1, else why not.
    auto positive = [](const char* value, unsigned& number) {
        bool whole = false;
        const qulonglong wide = QString::fromLocal8Bit(value).toULongLong(&whole);
        // Stored before the range checks, so number means something only when the returned text is
        // empty. For "5000000000" it holds the truncated 705032704, but the check against
        // 4294967295 rejects the value.
        number = unsigned(wide);
        const std::string quoted = std::string("\"") + value + "\"";
        if (!whole)
            return " (" + quoted + " is not a whole number)";
        if (wide == 0)
            return " (" + quoted + " is 0)";
        if (wide > 0xffffffffu)
            return " (" + quoted + " is above 4294967295)";
        return std::string();
    };
    const std::vector<ScriptOption> options{
        {"--timeout",
         [&](const char* value) {
             const std::string why = positive(value, timeoutSeconds);
             // An empty text accepts the value; otherwise the reason is appended, as in: --calls
             // needs a positive number ("0" is 0).
             return why.empty() ? why : "--timeout needs a positive number of seconds" + why;
         }},
        {"--calls",
         [&](const char* value) {
             const std::string why = positive(value, calls);
             return why.empty() ? why : "--calls needs a positive number" + why;
         }},
        typeTreeOption(treeFile),
    };
    const std::string error = scanScriptArguments(int(rest.size()), rest.data(), options, file);
    if (!error.empty())
        return runUsageError(error.c_str());

    NativeCompile compile(file);
    int status = 0;
    // The failure is already reported at this point, so only the status is passed on.
    if (!compile.compileFor(QString::fromLatin1(kArch), true, treeFile, status))
        return status;
    CodeGeneratorLLVM& generator = compile.generator();
    const CodeMessageList& messages = compile.messages();

    // The order matters: compile errors come first, so a missing module or main body is reported
    // as a fault of its own only when the compile had no errors.
    if (messages.errorCount() != 0) {
        status = 1;
    } else if (!generator.module()) {
        status = fail(file, QStringLiteral("the compile left no module"));
    } else if (generator.programName().isEmpty()) {
        status = fail(file, QStringLiteral("the script has no main body"));
    } else {
        std::string verifierText;
        llvm::raw_string_ostream verifierStream(verifierText);
        // verifyModule returns true when the module is broken and writes its findings to the
        // stream.
        if (llvm::verifyModule(*generator.module(), &verifierStream)) {
            verifierStream.flush();
            status = fail(file, QStringLiteral("the module is broken without a compile error: ") +
                                    QString::fromStdString(verifierText));
        } else {
            // The object as the compile driver builds it, documents included.
            QTemporaryDir project;
            // Stays as the error text when the temporary folder could not be made; emitModule
            // otherwise replaces it, with an empty text for success.
            QString built = QStringLiteral("cannot make a project folder");
            if (project.isValid()) {
                // The module builder's account of the object is not the
                // program's output.
                FdCapture builderLines(stdout);
                generator.setOptimiseIr(settings.optimise);
                built = generator.emitModule(QFile::encodeName(project.path()), "DOF_run", compile.targetParams(), false);
            }
            // Messages first: the program's output follows on its own stream.
            compile.writeMessages();
            // Object and entry name are copied out here because releaseModule follows. The entry
            // is looked up under the lower-cased program name.
            const QByteArray object = generator.lastObject();
            const QString entry = generator.programName().toLower();
            generator.releaseModule();
            if (!built.isEmpty())
                return fail(file, QStringLiteral("the compile driver failed: ") + built);
            return loadAndRun(object, entry, file, settings);
        }
    }
    // Shared end of the paths that did not reach the run; the compile messages are still printed,
    // after any failure reported above.
    generator.releaseModule();
    compile.writeMessages();
    return status;
}
