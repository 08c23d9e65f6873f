// Preprocesses, parses and lowers arbitrary bytes as a script with the native
// code generator for x86-64. No input may crash or hang the compiler; a
// program lowered without an error must be a module LLVM's verifier accepts
// (a broken module without a message is a finding). The module is released
// after every input, so stale contexts and types are met too. Every input is
// compiled against one configuration type tree: tags with single, array and
// generated members, one named like a runtime routine, a structured tag type
// and two types that refer to each other.
//
// With NATIVE_FUZZ_WHOLE_BUILD=1 in the environment every cleanly lowered
// program also goes through the compile driver, for a processor the input's
// size picks: the build must succeed (it returns a failure text otherwise),
// and the YAML and UBJSON copies of the compiled module must read back as
// one document.
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "parser/ParseRun.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>
#include <JsonTree.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const char kTypeTree[] = "__typeTags:\n"
                         "  fields:\n"
                         "    x: ttag_int32\n"
                         "    flag: ttag_bool\n"
                         "    counts: {type: ttag_int16, size: 4}\n"
                         "    one: {type: ttag_float64, size: 0}\n"
                         "    made: {type: ttag_uint8, gen_script: true}\n"
                         "    unit: drive_t\n"
                         "    log: ttag_bool\n"
                         "  parent: ''\n"
                         "drive_t:\n"
                         "  fields:\n"
                         "    speed: ttag_float64\n"
                         "    on: ttag_bool\n"
                         "ring_a:\n"
                         "  fields:\n"
                         "    next: ring_b\n"
                         "ring_b:\n"
                         "  fields:\n"
                         "    prev: ring_a\n"
                         "\0";

const ExtQVariant& typeTree()
{
    static const ExtQVariant* tree = [] {
        JsonTree parsed;
        if (!parsed.parseText(kTypeTree))
            std::abort();
        auto* doc = new ExtQVariant;
        doc->assignFromJsonTree(parsed);
        return doc;
    }();
    return *tree;
}

bool wholeBuild()
{
    static const bool on = qEnvironmentVariableIntValue("NATIVE_FUZZ_WHOLE_BUILD") == 1;
    return on;
}

const char* const kArches[] = {"x86_64", "x86", "arm", "arm64", "stm32mp1"};

// The project folder of the whole builds; one for the run.
const QByteArray& projectFolder()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    static const QByteArray path = QFile::encodeName(dir->path());
    return path;
}

[[noreturn]] void buildFinding(const char* what, const QString& detail)
{
    std::fprintf(stderr, "whole build: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

// Same keys in the same order, same list lengths, same texts where the text
// is no number (numbers may be floats in the UBJSON copy). where names the
// first difference.
bool sameShape(const ExtQVariant& a, const ExtQVariant& b, const QString& path, QString& where)
{
    where = path;
    if (a.kind != b.kind || a.keyOrder != b.keyOrder || a.itemList.size() != b.itemList.size())
        return false;
    if (a.kind == ExtQVariant::Scalar) {
        bool number = false;
        a.scalarText().toDouble(&number);
        return number || a.scalarText() == b.scalarText();
    }
    for (int i = 0; i < a.itemList.size(); ++i) {
        if (!sameShape(a.itemList.at(i), b.itemList.at(i), path + QString::number(i) + QLatin1Char('/'), where))
            return false;
    }
    for (const QString& key : a.keyOrder) {
        if (!sameShape(a.value(key), b.value(key), path + key + QLatin1Char('/'), where))
            return false;
    }
    return true;
}

// The driver's build of a module that verified, and its two documents.
void buildWhole(CodeGeneratorLLVM& generator, const ExtQVariant& params)
{
    const QString failure = generator.emitModule(projectFolder(), "DOF_fuzz", params, false);
    if (!failure.isEmpty())
        buildFinding("the driver failed", failure);
    const QString base = QFile::decodeName(projectFolder()) + QStringLiteral("/scripts/DOF/DOF_fuzz");
    ExtQVariant yaml;
    ExtQVariant ubjson;
    QString reason;
    if (!yaml.load(base + QStringLiteral(".yaml"), ExtQVariant::BySuffix, &reason))
        buildFinding("the YAML copy does not read", reason);
    if (!ubjson.load(base + QStringLiteral(".ubjson"), ExtQVariant::BySuffix, &reason))
        buildFinding("the UBJSON copy does not read", reason);
    QString where;
    if (!sameShape(yaml, ubjson, QStringLiteral("/"), where))
        buildFinding("the copies differ", where);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PascalLike::Preprocessor* preprocessor = new PascalLike::Preprocessor;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    PascalLike::ParseRun run(text, preprocessor);
    CodeMessageList& messages = run.messages;
    const bool parsed = messages.errorCount() == 0;

    // A tree with syntax errors is lowered too.
    ExternalRegistry externals;
    CodeGeneratorLLVM generator(&messages, &externals);
    ExtQVariant params;
    const char* arch = wholeBuild() ? kArches[size % (sizeof kArches / sizeof kArches[0])] : "x86_64";
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QString::fromLatin1(arch);
    generator.setTargetParams(params);
    generator.workingSymbolTable()->setTypeTree(typeTree());
    generator.compileProgram(run.tree());
    if (parsed && messages.errorCount() == 0 && generator.module()) {
        if (llvm::verifyModule(*generator.module(), &llvm::errs())) {
            generator.module()->print(llvm::errs(), nullptr);
            std::abort();
        }
        if (wholeBuild())
            buildWhole(generator, params);
    }
    generator.releaseModule();
    return 0;
}
