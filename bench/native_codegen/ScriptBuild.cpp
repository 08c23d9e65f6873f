/*
 * Compiles script texts to native x86-64 modules and measures what each stage costs. A build
 * parses the text, lowers the tree to LLVM IR, optionally changes that IR, and lets the generator
 * emit the object and its document; the result collects times, counts and the first failure. The
 * generator, message list and project folder live as long as the builder, so leftovers of the
 * previous build are cleared before lowering. The module belongs to one build and is released on
 * every way out after lowering, once its object has been copied to the result.
 */
#include "ScriptBuild.h"

#include "BenchClock.h"
#include "FdCapture.h"

#include "ExtQVariant.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "native/DOFBuilder.h"
#include "parser/ParseRun.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/Transforms/Utils/Mem2Reg.h>

#include <cstdio>

namespace {

// Both clocks start in the constructor, so a stage is timed by declaring a StepClock right before
// it. Reading elapsed does not stop or reset anything.
class StepClock
{
public:
    StepClock()
        : m_cpu(cpuMs())
    {
        m_wall.start();
    }
    StepTime elapsed() const { return {cpuMs() - m_cpu, m_wall.nsecsElapsed() / 1e6}; }

private:
    double m_cpu;
    QElapsedTimer m_wall;
};

const char kTriple[] = "x86_64-unknown-linux-gnu";

// Rewrites the module in place, either with the full O2 pipeline or with stack-slot promotion
// alone. The target machine gives the passes x86-64 cost information; if the target lookup fails,
// the pass builder gets a null machine and works with generic assumptions.
void runIrPasses(llvm::Module& module, IrPasses passes)
{
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    std::string error;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(kTriple, error);
    std::unique_ptr<llvm::TargetMachine> machine;
    if (target)
        machine.reset(target->createTargetMachine(kTriple, "", "", llvm::TargetOptions(), llvm::Reloc::Static,
                                                  llvm::CodeModel::Large, llvm::CodeGenOpt::Default));
    // The managers refer to each other through the proxies registered below, and locals are
    // destroyed in reverse order. Declaring them from loops out to modules makes the module
    // manager go first, while the inner ones it may still reach exist.
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager sccs;
    llvm::ModuleAnalysisManager modules;
    llvm::PassBuilder builder(machine.get());
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(sccs);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, sccs, modules);
    llvm::ModulePassManager pipeline;
    if (passes == IrPasses::O2) {
        pipeline = builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
    } else {
        // Promotion works on single functions, so it needs the adaptor to run over each function
        // of the module.
        llvm::FunctionPassManager promote;
        promote.addPass(llvm::PromotePass());
        pipeline.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(promote)));
    }
    pipeline.run(module, modules);
}

// Recovers the count from the message text: "tag_touch: instrumented 12 store(s)" gives 12.
// Without such a message the result is -1, which keeps "not reported" apart from a reported 0.
int instrumentedCount(const CodeMessageList& messages)
{
    static const QRegularExpression pattern(QStringLiteral("^tag_touch: instrumented (\\d+) store\\(s\\)$"));
    for (const AST::CodeMessage& message : messages.messages()) {
        const QRegularExpressionMatch match = pattern.match(message.text);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

QString firstError(const CodeMessageList& messages)
{
    for (const AST::CodeMessage& message : messages.messages()) {
        if (message.severity == AST::CodeMessage::Error)
            return message.toString(true);
    }
    return QString();
}

} // namespace

// Member order matters: the generator is constructed with pointers to messages and registry, so
// both must be declared before it and are destroyed after it.
struct ScriptBuilder::Private
{
    QTemporaryDir project;
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};
    ExtQVariant params;
    PascalLike::Preprocessor preprocessor;
};

ScriptBuilder::ScriptBuilder()
    : d(std::make_unique<Private>())
{
    d->params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
    QDir().mkpath(d->project.path() + QStringLiteral("/scripts/DOF"));
}

ScriptBuilder::~ScriptBuilder() = default;

QString ScriptBuilder::projectDir() const
{
    return d->project.path();
}

bool ScriptBuilder::build(const QString& text, const QString& name, const BuildOptions& options, BuildResult& result)
{
    // Callers may reuse one result object; resetting it keeps times, counts or an error of an
    // earlier build out of this one.
    result = BuildResult();
    if (!d->project.isValid()) {
        result.error = QStringLiteral("no project folder");
        return false;
    }
    CodeGeneratorLLVM& generator = d->generator;

    // Started before the ParseRun is created because its constructor does the parsing; the error
    // count is already available on the next lines.
    StepClock clock;
    PascalLike::ParseRun run(text, &d->preprocessor);
    result.parse = clock.elapsed();
    if (run.messages.errorCount() != 0) {
        result.error = QStringLiteral("parse: ") + firstError(run.messages);
        return false;
    }

    // The generator and the message list are shared by all builds. Without this reset an error of
    // the previous script would make the check after lowering fail for a correct one.
    d->messages.clear();
    generator.resetExternals();
    generator.workingSymbolTable()->clear();
    generator.setModuleName(name);
    generator.setSourceLocation(QStringLiteral("scripts/"), name);
    generator.setTargetParams(d->params);
    const StepClock lowering;
    generator.compileProgram(run.tree());
    result.lower = lowering.elapsed();
    // Lowering can fail by messages or by leaving no module; both end here, and whatever the
    // generator holds is released before the next build.
    if (d->messages.errorCount() != 0 || !generator.module()) {
        result.error = QStringLiteral("compile: ") + firstError(d->messages);
        generator.releaseModule();
        return false;
    }

    if (options.passes != IrPasses::None) {
        const StepClock passes;
        runIrPasses(*generator.module(), options.passes);
        result.passes = passes.elapsed();
    }
    if (!options.tagTouch) {
        // Lowering never calls tag_touch itself: only the driver's
        // instrumentation adds calls, and it finds the entry by this name.
        if (llvm::Function* touch = generator.module()->getFunction("tag_touch"))
            touch->setName("tag_touch.hidden");
    }
    // Written after the optional passes and the renaming, so the listing shows the IR as the
    // driver will receive it.
    if (!options.listingPath.isEmpty())
        generator.writeAssembly(options.listingPath);

    const QByteArray project = QFile::encodeName(d->project.path());
    const QByteArray moduleName = "DOF_" + name.toUtf8();
    QByteArray diagnostics;
    QByteArray builderLines;
    {
        // The LLVM diagnostics go to stderr, the module builder's lines to
        // stdout: counted, not shown.
        FdCapture errors(stderr);
        // The captures end in reverse order of their creation. The clock starts after both are set
        // up and is read before either finishes, so redirecting the streams is not counted as
        // driver time.
        FdCapture output(stdout);
        const StepClock driver;
        const QString driverError = generator.emitModule(project, moduleName, d->params, false);
        result.driver = driver.elapsed();
        if (!driverError.isEmpty())
            result.error = QStringLiteral("emitModule: ") + driverError;
        builderLines = output.finish();
        diagnostics = errors.finish();
    }
    result.builderLines = int(builderLines.count('\n'));
    // Remarks are only counted, while other non-empty lines are passed on to the real stderr,
    // which is possible because the captures have ended by now.
    for (const QByteArray& line : diagnostics.split('\n')) {
        if (line.startsWith("remark: "))
            ++result.driverRemarks;
        else if (!line.isEmpty())
            std::fprintf(stderr, "emitModule: %s\n", line.constData());
    }
    result.object = generator.lastObject();
    result.instrumented = instrumentedCount(d->messages);
    if (result.error.isEmpty() && result.object.isEmpty())
        result.error = QStringLiteral("emitModule: no object");

    // Repeats the document step on the object just made, and only after a successful build. The
    // "_alone" suffix gives this document a different name from the one the driver was given.
    if (result.error.isEmpty() && options.timeDocument) {
        const QString objectPath = d->project.filePath(QStringLiteral("bench.o"));
        QFile object(objectPath);
        if (object.open(QIODevice::WriteOnly) && object.write(result.object) == result.object.size()) {
            // The file must be closed before the builder opens it by path, so that the buffered
            // bytes are on disk.
            object.close();
            FdCapture output(stdout);
            const StepClock document;
            DOFBuilder builder(&generator);
            const QString built = builder.build(project, QFile::encodeName(objectPath), moduleName + "_alone");
            result.document = document.elapsed();
            output.finish();
            if (!built.isEmpty())
                result.error = QStringLiteral("DOFBuilder: ") + built;
        } else {
            result.error = QStringLiteral("cannot write ") + objectPath;
        }
    }
    // Comes last because the document builder above is constructed on the generator and may still
    // need its module.
    generator.releaseModule();
    return result.error.isEmpty();
}
