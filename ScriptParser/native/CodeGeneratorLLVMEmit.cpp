// Compile driver: verifies and instruments the lowered module, optimises it,
// emits the object (or the assembly listing) for the controller's processor
// and hands the object to the module builder.

#include "native/CodeGeneratorLLVM.h"

#include "ast/CodeMessageList.h"
#include "native/DOFBuilder.h"
#include "native/NativeTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/PassRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/ToolOutputFile.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

const char kObjectFileName[] = "temp.o";

// Writes each diagnostic of one build to the standard error stream and
// remembers whether one was an error; the context's earlier handler comes
// back when the build ends.
class BuildDiagnostics
{
public:
    explicit BuildDiagnostics(llvm::LLVMContext& context)
        : m_context(context)
        , m_previous(context.getDiagnosticHandlerCallBack())
        , m_previousContext(context.getDiagnosticContext())
    {
        // Filters respected: remarks nobody asked for stay out.
        context.setDiagnosticHandlerCallBack(&BuildDiagnostics::handle, this, true);
    }
    ~BuildDiagnostics() { m_context.setDiagnosticHandlerCallBack(m_previous, m_previousContext); }
    BuildDiagnostics(const BuildDiagnostics&) = delete;
    BuildDiagnostics& operator=(const BuildDiagnostics&) = delete;

    bool sawError() const { return m_error; }

private:
    static void handle(const llvm::DiagnosticInfo& info, void* self)
    {
        const char* prefix = "error";
        switch (info.getSeverity()) {
        case llvm::DS_Error:
            static_cast<BuildDiagnostics*>(self)->m_error = true;
            break;
        case llvm::DS_Warning:
            prefix = "warning";
            break;
        case llvm::DS_Remark:
            prefix = "remark";
            break;
        case llvm::DS_Note:
            prefix = "note";
            break;
        }
        llvm::raw_ostream& out = llvm::errs();
        out << prefix << ": ";
        llvm::DiagnosticPrinterRawOStream printer(out);
        info.print(printer);
        out << "\n";
    }

    llvm::LLVMContext& m_context;
    llvm::DiagnosticHandler::DiagnosticHandlerTy m_previous;
    void* m_previousContext;
    bool m_error = false;
};

// Empty, or the module's problems as the verifier words them.
bool moduleBroken(const llvm::Module& module, std::string& text)
{
    llvm::raw_string_ostream stream(text);
    const bool broken = llvm::verifyModule(module, &stream);
    stream.flush();
    return broken;
}

void registerTargets()
{
    llvm::InitializeAllTargetInfos();
    llvm::InitializeAllTargets();
    llvm::InitializeAllTargetMCs();
    llvm::InitializeAllAsmPrinters();
    llvm::InitializeAllAsmParsers();
}

// Definitions are local to the module: with the static relocation model
// they are reached directly (AArch64 would go through the GOT otherwise).
void markDefinitionsLocal(llvm::Module& module)
{
    for (llvm::GlobalValue& value : module.global_values()) {
        if (!value.isDeclaration() && !value.hasLocalLinkage())
            value.setDSOLocal(true);
    }
}

// Whether an access at address may reach memory that outlives the call or
// that the runtime or another task sees between two reads: anything but the
// function's stack, the module's private data and the private heap blocks
// (texts) of the two allocators that hand out fresh blocks. Tags, external
// and retained blocks, objects reached through parameters or loaded
// pointers all may.
bool mayBeShared(const llvm::Value* address)
{
    llvm::SmallVector<const llvm::Value*, 4> objects;
    llvm::getUnderlyingObjects(address, objects, nullptr, 16);
    for (const llvm::Value* object : objects) {
        if (llvm::isa<llvm::AllocaInst>(object))
            continue;
        if (const auto* global = llvm::dyn_cast<llvm::GlobalVariable>(object)) {
            if (global->hasLocalLinkage())
                continue;
            return true;
        }
        if (const auto* call = llvm::dyn_cast<llvm::CallBase>(object)) {
            const llvm::Function* callee = call->getCalledFunction();
            if (callee && (callee->getName() == "mem_alloc" || callee->getName() == "malloc"))
                continue;
        }
        return true;
    }
    return false;
}

// Makes every access that may reach shared memory volatile, so the
// optimiser keeps each one, in order, where the script has it: a tag polled
// in a loop is read every time, a retained variable written twice is written
// twice, each instrumented write still lands right after its tag_touch.
void markSharedAccesses(llvm::Function& function)
{
    llvm::Constant* const yes = llvm::ConstantInt::getTrue(function.getContext());
    for (llvm::BasicBlock& block : function) {
        for (llvm::Instruction& instruction : block) {
            if (auto* load = llvm::dyn_cast<llvm::LoadInst>(&instruction)) {
                if (mayBeShared(load->getPointerOperand()))
                    load->setVolatile(true);
            } else if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
                if (mayBeShared(store->getPointerOperand()))
                    store->setVolatile(true);
            } else if (auto* transfer = llvm::dyn_cast<llvm::MemIntrinsic>(&instruction)) {
                bool shared = mayBeShared(transfer->getRawDest());
                if (auto* copy = llvm::dyn_cast<llvm::MemTransferInst>(transfer))
                    shared = shared || mayBeShared(copy->getRawSource());
                if (shared)
                    transfer->setVolatile(yes);
            }
        }
    }
}

// The IR passes, per function and in this order: the scalar and loop part
// of LLVM's -O2 pipeline (stack slots to registers, common values, folding,
// loop rotation and invariant hoisting, induction variables, removal of
// finished loops, full and partial unrolling, redundant loads). No inliner
// and no interprocedural pass: every routine keeps its own code, symbol and
// frame, and the time grows with the size of each routine, not with the
// call graph.
const char kPipeline[] = "sroa,early-cse<memssa>,simplifycfg,instcombine,"
                         "loop-mssa(loop-rotate,licm),"
                         "loop(indvars,loop-deletion,loop-unroll-full),"
                         "sroa,gvn,instcombine,simplifycfg,"
                         "loop-unroll<O2>,instcombine,simplifycfg";
// A routine above this many instructions is emitted as lowered: the loop
// passes and the load elimination take time of the routine's size for each
// of its loops, and code generation of one that large with its values in
// registers grows faster than its size.
const unsigned kPipelineLimit = 50000;

// The passes over each routine of the instrumented module. Before them: the
// shared accesses are marked; a null address stays an address the code
// reads and faults on (not a licence to drop the path); every call stays a
// call with its own frame and return (no jump into the callee's); each
// function keeps the unwind table entry the unoptimised code has, so the
// document's sections do not depend on what the optimiser proves. Of the C
// library only sqrt is known to the optimiser: the runtime's log, trunc,
// abs, mod, memset and memmove differ from the C functions of those names,
// and the other entries are the runtime's, so no call is folded or
// rewritten on a guess about it.
void optimiseModule(llvm::Module& module, llvm::TargetMachine& machine)
{
    // x86 tunes an empty processor name for the i586; the passes then see no
    // out-of-order core and unroll nothing. Tuning only: the instruction set
    // stays the generic processor's.
    const bool x86 = llvm::Triple(module.getTargetTriple()).isX86();
    for (llvm::Function& function : module) {
        if (function.isDeclaration())
            continue;
        if (x86 && !function.hasFnAttribute("tune-cpu"))
            function.addFnAttr("tune-cpu", "generic");
        if (function.needsUnwindTableEntry())
            function.setHasUWTable();
        function.addFnAttr(llvm::Attribute::NullPointerIsValid);
        function.addFnAttr("disable-tail-calls", "true");
        markSharedAccesses(function);
    }
    llvm::TargetLibraryInfoImpl library{llvm::Triple(module.getTargetTriple())};
    library.disableAllFunctions();
    library.setAvailable(llvm::LibFunc_sqrt);

    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager sccs;
    llvm::ModuleAnalysisManager modules;
    // Registered first, so the builder's own registration keeps it.
    functions.registerPass([&library] { return llvm::TargetLibraryAnalysis(library); });
    llvm::PassBuilder builder(&machine);
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(sccs);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, sccs, modules);
    llvm::FunctionPassManager pipeline;
    if (llvm::Error error = builder.parsePassPipeline(pipeline, kPipeline))
        throw std::runtime_error("IR pipeline: " + llvm::toString(std::move(error)));
    for (llvm::Function& function : module) {
        if (!function.isDeclaration() && function.getInstructionCount() <= kPipelineLimit)
            pipeline.run(function, functions);
    }
}

} // namespace

QString CodeGeneratorLLVM::emitModule(const QByteArray& projectDir, const QByteArray& moduleName,
                                      const ExtQVariant& targetParams, bool assembly)
{
    QString result;
    try {
        result = runDriver(projectDir, moduleName, targetParams, assembly);
    } catch (const CompileBreak&) {
        result += trText("Code generation user abort");
    } catch (const std::exception& e) {
        result += trText("Code generation iternal error ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        result += trText("Code generation Unknow internal error");
    }
    if (!result.isEmpty() && !assembly)
        m_lastObject.clear();
    return result;
}

QString CodeGeneratorLLVM::runDriver(const QByteArray& projectDir, const QByteArray& moduleName,
                                     const ExtQVariant& targetParams, bool assembly)
{
    if (!DOFBuilder::isSafeModuleName(moduleName))
        return trText("Invalid compiled module name ") + QString::fromUtf8(moduleName.left(moduleName.indexOf('\0')));
    if (!m_module || !m_context)
        return trText("No compiled module to emit");
    if (!assembly)
        m_lastObject.clear();

    const QString dofFolder = QFile::decodeName(projectDir) + QStringLiteral("/scripts/DOF");
    // One object file per build, removed with the folder.
    std::unique_ptr<QTemporaryDir> objectFolder;
    QString outputPath;
    if (assembly) {
        outputPath = dofFolder + QLatin1Char('/') + QFile::decodeName(moduleName) + QStringLiteral(".asm");
    } else {
        objectFolder = std::make_unique<QTemporaryDir>();
        if (!objectFolder->isValid())
            return trText("Create compile temp.o error");
        outputPath = objectFolder->filePath(QLatin1String(kObjectFileName));
    }

    checkUserBreak();
    registerTargets();
    checkUserBreak();
    llvm::PassRegistry& registry = *llvm::PassRegistry::getPassRegistry();
    llvm::initializeCore(registry);
    llvm::initializeCodeGen(registry);
    llvm::initializeLoopStrengthReducePass(registry);
    llvm::initializeLowerIntrinsicsPass(registry);
    checkUserBreak();
    llvm::initializeUnreachableBlockElimLegacyPassPass(registry);

    BuildDiagnostics diagnostics(*m_context);

    std::string verifierText;
    if (moduleBroken(*m_module, verifierText)) {
        llvm::errs() << verifierText << ": error: input module is broken!\n";
        return QString::fromStdString(verifierText) + QStringLiteral(": error: input module is broken!\n");
    }

    const ExtQVariant& extra = targetParams.value(QStringLiteral("extraParams"));
    const ExtQVariant& osNode = extra.value(QStringLiteral("os"));
    const ExtQVariant& archNode = extra.value(QStringLiteral("arch"));
    const QString os = osNode.scalar.isValid() ? osNode.scalar.toString() : QStringLiteral("linux");
    qCDebug(lcNativeCodeGen).noquote() << "Target OS=" + os;
    QString arch = QStringLiteral("x86");
    if (archNode.scalar.isValid()) {
        arch = archNode.scalar.toString();
        qCDebug(lcNativeCodeGen).noquote() << "CPU arch=" + arch;
    } else {
        qCDebug(lcNativeCodeGen).noquote() << "CPU arch=invalid!!!!";
    }
    const std::string triple = NativeTarget::tripleForArch(arch).toStdString();

    m_module->setTargetTriple(triple);
    std::string lookupError;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple, lookupError);
    if (!target)
        return QString::fromStdString(lookupError) + QStringLiteral(" Target error");

    checkUserBreak();
    const llvm::CodeModel::Model codeModel =
        NativeTarget::largeCodeModel(arch) ? llvm::CodeModel::Large : llvm::CodeModel::Small;
    std::unique_ptr<llvm::TargetMachine> machine(target->createTargetMachine(
        triple, "", "", llvm::TargetOptions(), llvm::None, codeModel, llvm::CodeGenOpt::Default));
    if (!machine)
        return trText("Target machine error for ") + QString::fromStdString(triple);
    if (m_optimiseIr) {
        // A path the optimiser finds impossible ends in a trap, never in the
        // code that happens to follow it.
        machine->Options.TrapUnreachable = true;
        machine->Options.NoTrapAfterNoreturn = true;
    }

    if (assembly && !QDir().mkpath(dofFolder))
        return trText("Create compile temp.o error");
    std::error_code openError;
    llvm::ToolOutputFile output(QFile::encodeName(outputPath).toStdString(), openError,
                                assembly ? llvm::sys::fs::OF_Text : llvm::sys::fs::OF_None);
    if (openError)
        return trText("Create compile temp.o error");

    // Destroyed before the output closes: the assembly printer flushes
    // into it on its way out.
    auto passes = std::make_unique<llvm::legacy::PassManager>();
    passes->add(new llvm::TargetLibraryInfoWrapperPass(llvm::TargetLibraryInfoImpl(llvm::Triple(triple))));
    m_module->setDataLayout(machine->createDataLayout());

    if (m_tagTouchCount < 0)
        m_tagTouchCount = instrumentTagTouch();
    if (m_messages)
        m_messages->addInfo(SourcePosition(-1, -1, -1, -1),
                            trText("tag_touch: instrumented %1 store(s)").arg(m_tagTouchCount));

    verifierText.clear();
    if (moduleBroken(*m_module, verifierText))
        return QString::fromStdString(verifierText)
            + QStringLiteral(": error: module is broken after tag_touch instrumentation!\n");

    checkUserBreak();
    markDefinitionsLocal(*m_module);
    if (m_optimiseIr && !m_optimised) {
        m_optimised = true;
        optimiseModule(*m_module, *machine);
        verifierText.clear();
        if (moduleBroken(*m_module, verifierText))
            return QString::fromStdString(verifierText)
                + QStringLiteral(": error: module is broken after optimisation!\n");
    }
    const llvm::CodeGenFileType fileType = assembly ? llvm::CGFT_AssemblyFile : llvm::CGFT_ObjectFile;
    if (machine->addPassesToEmitFile(*passes, output.os(), nullptr, fileType))
        return trText("Target cannot emit this file type");

    checkUserBreak();
    passes->run(*m_module);
    passes.reset();
    if (diagnostics.sawError())
        return trText("Code generation error: see the diagnostics");

    checkUserBreak();
    output.keep();
    output.os().close();
    if (output.os().has_error()) {
        output.os().clear_error();
        QFile::remove(outputPath);
        return trText("Write compile temp.o error");
    }
    if (assembly)
        return QString();

    checkUserBreak();
    QFile object(outputPath);
    if (!object.open(QIODevice::ReadOnly))
        return trText("Read compile temp.o error");
    m_lastObject = object.readAll();
    object.close();

    DOFBuilder builder(this);
    return builder.build(projectDir, QFile::encodeName(outputPath), moduleName);
}
