#include "RunCommand.h"

#include "CommandOutput.h"
#include "NativeCompile.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "runtime/CoreStandartLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <llvm/ExecutionEngine/JITSymbol.h>
#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
struct stub_runtime_symbol
{
    const char* name;
    void* address;
};
extern const stub_runtime_symbol stub_runtime_symbols[];
long long stub_tag_touch_count(void);
}

namespace {

const char kArch[] = "x86_64";


int usageError(const char* text)
{
    std::fprintf(stderr, "scriptfe run: %s\n", text);
    printRunUsage(stderr);
    return 2;
}

// Link name to address: the runtime's own implementations, then the stub's;
// the stub's win, so its recorders replace the runtime's empty creation hooks.
std::map<std::string, void*> runtimeAddresses()
{
    std::map<std::string, RuntimeSymbol> bound;
    CoreStandartLibrary::shared().bindAddresses(bound);
    std::map<std::string, void*> addresses;
    for (const auto& entry : bound) {
        if (entry.second.address)
            addresses[entry.first] = entry.second.address;
    }
    for (const stub_runtime_symbol* s = stub_runtime_symbols; s->name; ++s)
        addresses[s->name] = s->address;
    return addresses;
}

// Entries of the runtime table resolve through the map only: an entry the
// stub lacks is a load error. Names the code generator of LLVM adds itself
// (memcpy, fmod, ...) come from the process.
class StubResolver : public llvm::LegacyJITSymbolResolver
{
public:
    explicit StubResolver(std::map<std::string, void*> addresses)
        : m_addresses(std::move(addresses))
    {
    }

    void* lookup(const std::string& name) const
    {
        const auto found = m_addresses.find(name);
        if (found != m_addresses.end())
            return found->second;
        if (CoreStandartLibrary::shared().hasEntry(name))
            return nullptr;
        return ::dlsym(RTLD_DEFAULT, name.c_str());
    }

    llvm::JITSymbol findSymbol(const std::string& name) override
    {
        if (void* address = lookup(name))
            return llvm::JITSymbol(llvm::JITTargetAddress(reinterpret_cast<std::uintptr_t>(address)),
                                   llvm::JITSymbolFlags::Exported);
        return nullptr;
    }

    llvm::JITSymbol findSymbolInLogicalDylib(const std::string&) override { return nullptr; }

private:
    std::map<std::string, void*> m_addresses;
};

// Standard output goes to /dev/null while it lives: the module builder's
// account of the object is not the program's output.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

// Runs the function in a child process; returns the command's exit status.
int runInChild(void (*function)(), unsigned calls, const QString& file, unsigned timeoutSeconds, bool countTouches)
{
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
        for (unsigned i = 0; i < calls; ++i)
            function();
        std::fflush(stdout);
        if (countTouches)
            std::fprintf(stderr, "tag_touch calls: %lld\n", stub_tag_touch_count());
        ::_exit(0);
    }
    int status = 0;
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
};

int loadAndRun(const QByteArray& object, const QString& entryName, const QString& file, const RunSettings& settings)
{
    auto parsed = llvm::object::ObjectFile::createObjectFile(
        llvm::MemoryBufferRef(llvm::StringRef(object.constData(), size_t(object.size())), "script.o"));
    if (!parsed)
        return fail(file, QStringLiteral("cannot read the object: ") +
                              QString::fromStdString(llvm::toString(parsed.takeError())));

    StubResolver resolver(runtimeAddresses());
    // Undefined names are checked first: RuntimeDyld aborts the process on one
    // it cannot resolve.
    QStringList missing;
    for (const llvm::object::SymbolRef& symbol : (*parsed)->symbols()) {
        auto flags = symbol.getFlags();
        if (!flags) {
            llvm::consumeError(flags.takeError());
            continue;
        }
        if (!(*flags & llvm::object::SymbolRef::SF_Undefined))
            continue;
        auto name = symbol.getName();
        if (!name) {
            llvm::consumeError(name.takeError());
            continue;
        }
        if (!name->empty() && !resolver.lookup(name->str()))
            missing << QString::fromStdString(name->str());
    }
    if (!missing.isEmpty())
        return fail(file, QStringLiteral("no stub for the runtime entries: ") + missing.join(QStringLiteral(", ")));

    llvm::SectionMemoryManager memory;
    llvm::RuntimeDyld loader(memory, resolver);
    loader.loadObject(**parsed);
    if (loader.hasError())
        return fail(file, QStringLiteral("cannot load the object: ") + QString::fromStdString(loader.getErrorString().str()));
    loader.resolveRelocations();
    loader.registerEHFrames();
    std::string finaliseError;
    if (memory.finalizeMemory(&finaliseError))
        return fail(file, QStringLiteral("cannot finalise the code: ") + QString::fromStdString(finaliseError));
    if (loader.hasError())
        return fail(file, QStringLiteral("cannot load the object: ") + QString::fromStdString(loader.getErrorString().str()));

    const llvm::JITEvaluatedSymbol entry = loader.getSymbol(entryName.toStdString());
    if (!entry.getAddress())
        return fail(file, QStringLiteral("no main body \"%1\" in the object").arg(entryName));
    auto function = reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(entry.getAddress()));
    const int status = runInChild(function, settings.calls, file, settings.timeoutSeconds, settings.countTouches);
    loader.deregisterEHFrames();
    return status;
}

} // namespace

void printRunUsage(FILE* stream)
{
    std::fputs("       scriptfe run FILE [--timeout SECONDS] [--calls N] [--type-tree TREE.yaml] [--tag-touch-count]\n",
               stream);
}

int runRunCommand(int argc, char** argv)
{
    QString file;
    RunSettings settings;
    unsigned& timeoutSeconds = settings.timeoutSeconds;
    unsigned& calls = settings.calls;
    QString treeFile;
    // --tag-touch-count takes no value: taken out before the options that do.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tag-touch-count") == 0)
            settings.countTouches = true;
        else
            rest.push_back(argv[i]);
    }
    auto positive = [](const char* value, unsigned& number) {
        bool ok = false;
        number = QString::fromLocal8Bit(value).toUInt(&ok);
        return ok && number != 0;
    };
    const std::vector<ScriptOption> options{
        {"--timeout",
         [&](const char* value) {
             return positive(value, timeoutSeconds) ? std::string()
                                                    : std::string("--timeout needs a positive number of seconds");
         }},
        {"--calls",
         [&](const char* value) {
             return positive(value, calls) ? std::string() : std::string("--calls needs a positive number");
         }},
        typeTreeOption(treeFile),
    };
    const std::string error = scanScriptArguments(int(rest.size()), rest.data(), options, file);
    if (!error.empty())
        return usageError(error.c_str());

    NativeCompile compile(file);
    compile.setArch(QString::fromLatin1(kArch));
    int status = 0;
    if (!compile.loadTypeTree(treeFile, status) || !compile.compile(status))
        return status;
    CodeGeneratorLLVM& generator = compile.generator();
    const CodeMessageList& messages = compile.messages();

    if (messages.errorCount() != 0) {
        status = 1;
    } else if (!generator.module()) {
        status = fail(file, QStringLiteral("the compile left no module"));
    } else if (generator.programName().isEmpty()) {
        status = fail(file, QStringLiteral("the script has no main body"));
    } else {
        std::string verifierText;
        llvm::raw_string_ostream verifierStream(verifierText);
        if (llvm::verifyModule(*generator.module(), &verifierStream)) {
            verifierStream.flush();
            status = fail(file, QStringLiteral("the module is broken without a compile error: ") +
                                    QString::fromStdString(verifierText));
        } else {
            // The object as the compile driver builds it, documents included.
            QTemporaryDir project;
            QString built = QStringLiteral("cannot make a project folder");
            if (project.isValid()) {
                const QuietStdout quiet;
                built = generator.emitModule(QFile::encodeName(project.path()), "DOF_run", compile.targetParams(), false);
            }
            // Messages first: the program's output follows on its own stream.
            compile.writeMessages();
            const QByteArray object = generator.lastObject();
            const QString entry = generator.programName().toLower();
            generator.releaseModule();
            if (!built.isEmpty())
                return fail(file, QStringLiteral("the compile driver failed: ") + built);
            return loadAndRun(object, entry, file, settings);
        }
    }
    generator.releaseModule();
    compile.writeMessages();
    return status;
}
