/*
 * Loads a fixture of type descriptions and prints, for each type, what the type classes derive
 * from it as one YAML document. runTypeTreeCommand checks the arguments, has FixtureReader build
 * the types and passes them to describe in fixture order. With a target, an LLVM context and
 * module are made first and the context is published through LLVMContextHolder, which must be
 * cleared again before the local context is destroyed. Output is collected in one tree and written
 * at the end, so a failing type leaves no partial document.
 */
#include "TypeTreeCommand.h"

#include "CommandOutput.h"
#include "TypeFixture.h"

#include "ast/AST.h"
#include "native/NativeTarget.h"
#include "types/LLVMContextHolder.h"
#include "types/TypeDef.h"
#include "types/TypeMap.h"

#include <ExtQVariant.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// The fixture form is described in TypeFixture.h.

namespace {

// The kind is set before the loop so that a type without fields still yields an empty list rather
// than a value with no kind.
ExtQVariant intList(const QList<qint32>& values)
{
    ExtQVariant list;
    list.setKind(ExtQVariant::List);
    for (qint32 value : values)
        list.append(ExtQVariant(int(value)));
    return list;
}

QString typeText(llvm::Type* type)
{
    if (!type)
        return QStringLiteral("none");
    std::string text;
    llvm::raw_string_ostream stream(text);
    type->print(stream, false, false); // an identified structure with its body
    // str() brings the stream's output into the string before it is read; reading text directly
    // could miss buffered characters.
    return QString::fromStdString(stream.str());
}

// Builds the entry of one type. Failure is signalled by a non-empty error, not by the returned
// value, so the caller has to test error. A null module means no target was given and leaves out
// the "llvm" part.
ExtQVariant describe(TypeDef* def, const TypeMap& map, llvm::Module* module, QString* error)
{
    ExtQVariant entry;
    entry[QStringLiteral("name")] = def->name();
    const ExtQVariant tree = def->writeTree();
    entry[QStringLiteral("tree")] = tree;
    const std::unique_ptr<TypeDef> back = TypeDef::readTree(tree);
    // A tree that cannot be read back gives a null pointer, which is reported as false like an
    // unequal type.
    entry[QStringLiteral("readBackEqual")] = bool(back && back->equals(def));
    entry[QStringLiteral("valueCount")] = def->valueCount();
    entry[QStringLiteral("scalarCount")] = def->scalarCount();
    ExtQVariant runs;
    runs.setKind(ExtQVariant::List);
    for (const TypeDef::SlotRun& run : def->slotRuns()) {
        ExtQVariant pair;
        pair.append(ExtQVariant(run.first));
        pair.append(ExtQVariant(run.second));
        runs.append(pair);
    }
    entry[QStringLiteral("slotRuns")] = runs;
    // The hash order of the attribute table means nothing.
    QStringList paths = def->attributePaths(1, def->name().toLower());
    paths.sort();
    entry[QStringLiteral("attributePaths")] = ExtQVariant::fromStringList(paths);

    ExtQVariant node;
    ExtQVariant types;
    // Both outputs get their kind up front, so they are maps even if describeInstance adds nothing
    // to them.
    node.setKind(ExtQVariant::Map);
    types.setKind(ExtQVariant::Map);
    const bool described = def->describeInstance(node, types, 0);
    ExtQVariant& instance = entry[QStringLiteral("instance")];
    instance[QStringLiteral("result")] = described;
    instance[QStringLiteral("node")] = node;
    instance[QStringLiteral("types")] = types;

    // Only std::domain_error becomes an error text naming the type; other exceptions pass on to
    // the caller. The entry built so far is dropped.
    try {
        AST::type ast = map.typeDefToAst(def, true);
        entry[QStringLiteral("ast")] = ast.writeDocument(false);
    } catch (const std::domain_error& e) {
        *error = QStringLiteral("type %1: %2").arg(def->name(), QString::fromUtf8(e.what()));
        return ExtQVariant();
    }

    if (module) {
        ExtQVariant& native = entry[QStringLiteral("llvm")];
        native[QStringLiteral("type")] = typeText(def->llvmType());
        // The layout depends on the module's data layout, so it is computed before allocSize and
        // the field lists are read.
        def->computeLayout(module);
        native[QStringLiteral("allocSize")] = int(def->allocSize);
        native[QStringLiteral("fieldOffsets")] = intList(def->fieldOffsets);
        native[QStringLiteral("fieldSizes")] = intList(def->fieldSizes);
    }
    return entry;
}

} // namespace

void printTypeTreeUsage(FILE* stream)
{
    std::fputs("       scriptfe typetree FILE.yaml [--target TRIPLE]\n"
               "         per type of the fixture: description tree, read-back equality, counts, slot runs,\n"
               "         tag paths, instance description and syntax-tree type as YAML; with a target\n"
               "         also the LLVM type, allocSize, fieldOffsets and fieldSizes\n",
               stream);
}

int runTypeTreeCommand(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QString file;
    QString triple;
    bool hasTarget = false;
    for (int i = 0; i < args.size(); ++i) {
        // A second --target, or one without a following word, fails this test and the next one, as
        // it starts with a dash, and so ends in the last branch.
        if (args.at(i) == QLatin1String("--target") && i + 1 < args.size() && !hasTarget) {
            triple = args.at(++i);
            hasTarget = true;
        } else if (file.isEmpty() && !args.at(i).startsWith(QLatin1Char('-'))) {
            file = args.at(i);
        } else {
            // An empty file name doubles as the mark of a wrong command line: "a.yaml --target"
            // sets file, then clears it here, and the check after the loop returns 2.
            file.clear();
            break;
        }
    }
    if (file.isEmpty() || (hasTarget && triple.isEmpty())) {
        std::fputs("usage:\n", stderr);
        printTypeTreeUsage(stderr);
        return 2;
    }

    ExtQVariant doc;
    QString error;
    if (!doc.load(file, ExtQVariant::BySuffix, &error))
        return fail(file, error.isEmpty() ? QStringLiteral("cannot read the fixture") : error);
    FixtureReader fixture;
    if (!fixture.read(doc))
        return fail(file, fixture.error);

    // The module is declared after the context so that it is destroyed first; an LLVM module must
    // not outlive its context.
    std::unique_ptr<llvm::LLVMContext> context;
    std::unique_ptr<llvm::Module> module;
    if (hasTarget) {
        const QString layout = NativeTarget::dataLayoutFor(triple, &error);
        // An empty layout is the sign of an unknown target; the reason is then in error.
        if (layout.isEmpty())
            return fail(file, QStringLiteral("unknown target %1: %2").arg(triple, error));
        context = std::make_unique<llvm::LLVMContext>();
        module = std::make_unique<llvm::Module>("typetree", *context);
        module->setTargetTriple(triple.toStdString());
        module->setDataLayout(layout.toStdString());
        LLVMContextHolder::setContext(context.get());
    }

    ExtQVariant out;
    if (hasTarget) {
        out[QStringLiteral("target")] = triple;
        out[QStringLiteral("dataLayout")] = QString::fromStdString(module->getDataLayoutStr());
    }
    ExtQVariant& list = out[QStringLiteral("types")];
    list.setKind(ExtQVariant::List);
    for (TypeDef* def : qAsConst(fixture.order)) {
        const ExtQVariant entry = describe(def, fixture.map, module.get(), &error);
        if (!error.isEmpty()) {
            // This early return also destroys the context, so the holder must let go of it first.
            LLVMContextHolder::setContext(nullptr);
            return fail(file, error);
        }
        list.append(entry);
    }
    LLVMContextHolder::setContext(nullptr);

    QString text;
    out.writeText(text, false, 0);
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    writeOut(text);
    // Output may still sit in the stdio buffer, so a write failure, such as a full disk, can first
    // show up at this flush and turns into status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
