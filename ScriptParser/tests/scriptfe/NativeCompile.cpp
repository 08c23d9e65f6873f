/*
 * Carries a script from file to lowered native module and holds the parts involved. The settings
 * for processor and type tree must be in place before compile, which reads and parses the file,
 * sets up the generator and lowers the tree; compileFor does this in the right order. Messages and
 * generator are created inside compile, so they are to be asked for after it. Steps that fail
 * print the reason and set status, which success leaves untouched. The argument scanner serves
 * commands that take one script file and options with values.
 */
#include "NativeCompile.h"

#include "CommandOutput.h"
#include "ReadFile.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "parser/ParseRun.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <QFileInfo>

#include <cstring>

std::string scanScriptArguments(int argc, char** argv, const char* option, QString& file,
                                const std::function<std::string(const char* value)>& takeValue)
{
    return scanScriptArguments(argc, argv, {ScriptOption{option, takeValue}}, file);
}

std::string scanScriptArguments(int argc, char** argv, const std::vector<ScriptOption>& options, QString& file)
{
    for (int i = 0; i < argc; ++i) {
        const ScriptOption* matched = nullptr;
        for (const ScriptOption& option : options) {
            if (std::strcmp(argv[i], option.name) == 0)
                matched = &option;
        }
        if (matched) {
            if (i + 1 >= argc)
                return std::string(matched->name) + " needs a value";
            // The next word is taken as the value even when it starts with a dash, and i moves
            // past it. In "--arch arm a.pas", arm goes to takeValue and a.pas becomes the file.
            const std::string error = matched->takeValue(argv[++i]);
            if (!error.empty())
                return error;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A lone dash does not come here; it counts as a file name.
            return "unknown option";
        } else if (file.isEmpty()) {
            file = QString::fromLocal8Bit(argv[i]);
        } else {
            return "one script file only";
        }
    }
    if (file.isEmpty())
        return "no script file";
    return std::string();
}

ScriptOption typeTreeOption(QString& path)
{
    return {"--type-tree", [&path](const char* value) {
                path = QString::fromLocal8Bit(value);
                return std::string();
            }};
}

ScriptOption archOption(QString& arch, bool& hasArch)
{
    return {"--arch", [&arch, &hasArch](const char* value) {
                arch = QString::fromLocal8Bit(value);
                // Tells an empty name that was given from an option that was left out.
                hasArch = true;
                return std::string();
            }};
}

NativeCompile::NativeCompile(const QString& file)
    : file_(file)
{
}

NativeCompile::~NativeCompile() = default;

void NativeCompile::setArch(const QString& arch)
{
    arch_ = arch;
    hasArch_ = true;
}

void NativeCompile::setTypeTree(const ExtQVariant& tree)
{
    typeTree_ = std::make_unique<ExtQVariant>(tree);
}

bool NativeCompile::readTypeTree(const QString& path, ExtQVariant& tree, QString& reason)
{
    if (!tree.load(path, ExtQVariant::Yaml, &reason))
        return false;
    if (tree.kind != ExtQVariant::Map) {
        reason = QStringLiteral("the type tree is not a map of type names");
        return false;
    }
    // The reader takes much for YAML: a document that is no tree of types
    // is refused here rather than imported as nothing.
    for (const QString& name : tree.writtenKeys()) {
        const ExtQVariant& entry = tree.value(name);
        const ExtQVariant& fields = entry.value(QStringLiteral("fields"));
        // An entry whose fields are a scalar with no text counts as a type without fields and is
        // accepted; a list or a scalar with text is refused.
        const bool noFields = fields.kind == ExtQVariant::Scalar && fields.scalarText().isEmpty();
        if (entry.kind != ExtQVariant::Map || (fields.kind != ExtQVariant::Map && !noFields)) {
            reason = QStringLiteral("the type \"%1\" is not a map with a map of \"fields\"").arg(name);
            return false;
        }
    }
    return true;
}

bool NativeCompile::loadTypeTree(const QString& path, int& status)
{
    if (path.isEmpty())
        return true;
    ExtQVariant tree;
    QString reason;
    if (!readTypeTree(path, tree, reason)) {
        status = fail(path, QStringLiteral("cannot read the type tree: ") + reason);
        return false;
    }
    setTypeTree(tree);
    return true;
}

bool NativeCompile::compile(int& status)
{
    QByteArray bytes;
    QString reason;
    if (!readFileBytes(file_, bytes, reason)) {
        status = fail(file_, QStringLiteral("cannot read the script: ") + reason);
        return false;
    }

    const PascalLike::Preprocessor preprocessor;
    run_ = std::make_unique<PascalLike::ParseRun>(QString::fromUtf8(bytes), &preprocessor);
    // Parse errors are printed here because the caller just gets false and the status.
    if (run_->messages.errorCount() != 0) {
        writeMessages();
        status = 1;
        return false;
    }

    registry_ = std::make_unique<ExternalRegistry>();
    // The generator gets plain pointers to the message list and the registry, so run_ and
    // registry_ must stay alive while it uses them.
    generator_ = std::make_unique<CodeGeneratorLLVM>(&run_->messages, registry_.get());
    const QFileInfo info(file_);
    generator_->setModuleName(info.completeBaseName());
    generator_->setSourceLocation(info.absolutePath(), info.fileName());
    params_ = std::make_unique<ExtQVariant>();
    // Without an architecture the key is left out, and the generator falls back on its default.
    if (hasArch_)
        (*params_)[QStringLiteral("extraParams")][QStringLiteral("arch")] = arch_;
    generator_->setTargetParams(*params_);
    if (typeTree_)
        generator_->workingSymbolTable()->setTypeTree(*typeTree_);
    // Type tree and parameters must be set before this call, which does the lowering. Its errors
    // go to the message list and compile still returns true, so callers check errorCount.
    generator_->compileProgram(run_->tree());
    return true;
}

bool NativeCompile::compileFor(const QString& arch, bool hasArch, const QString& treeFile, int& status)
{
    if (hasArch)
        setArch(arch);
    // A type tree that cannot be read stops the work here, before the script file is opened.
    return loadTypeTree(treeFile, status) && compile(status);
}

CodeMessageList& NativeCompile::messages()
{
    return run_->messages;
}

void NativeCompile::writeMessages() const
{
    for (const AST::CodeMessage& message : run_->messages.messages()) {
        const QByteArray line = (message.toString(true) + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}
