// Compile driver: verifies and instruments the lowered module, emits the
// object (or the assembly listing) for the controller's processor and hands
// the object to the module builder.

#include "native/CodeGeneratorLLVM.h"

#include "ast/CodeMessageList.h"
#include "native/DOFBuilder.h"
#include "native/NativeTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/ToolOutputFile.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <exception>
#include <memory>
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
