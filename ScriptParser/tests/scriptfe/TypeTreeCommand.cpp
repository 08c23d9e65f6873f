#include "TypeTreeCommand.h"

#include "ast/AST.h"
#include "types/LLVMContextHolder.h"
#include "types/TypeDef.h"
#include "types/TypeMap.h"

#include <ExtQVariant.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// Fixture form (YAML):
//   types:
//     - name: Motor                 # required, unique among the fixture and the built-ins
//       category: Structure         # Scalar, Array, Pointer, Structure or 0..3
//       code: 16                    # base code; default 16
//       bounds: [1, 5]              # array low and high bound
//       element: int32              # element (array) or target (pointer) type
//       parent: Base                # base type of a structure
//       fields:
//         - {name: speed, type: float32, attribute: tag}
// Type names refer to the built-ins or to any type of the fixture.

namespace {

void writeOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int fail(const QString& file, const QString& reason)
{
    std::fprintf(stderr, "scriptfe: %s: %s\n", file.toLocal8Bit().constData(), reason.toUtf8().constData());
    return 1;
}

bool readInteger(const ExtQVariant& node, qint64& out)
{
    if (node.kind != ExtQVariant::Scalar || !node.scalar.isValid())
        return false;
    bool ok = false;
    out = node.scalar.toString().trimmed().toLongLong(&ok);
    return ok;
}

bool readCategory(const ExtQVariant& node, int& out)
{
    static const char* const names[] = {"Scalar", "Array", "Pointer", "Structure"};
    const QString text = node.scalarText().trimmed();
    for (int i = 0; i < 4; ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 || text == QString::number(i)) {
            out = i;
            return true;
        }
    }
    return false;
}

class FixtureReader
{
public:
    TypeMap map;
    QList<TypeDef*> order;
    QString error;

    bool read(const ExtQVariant& doc)
    {
        const ExtQVariant& types = doc.value(QStringLiteral("types"));
        if (types.kind != ExtQVariant::List || types.itemList.isEmpty())
            return failed(QStringLiteral("no \"types\" list"));
        // Every type first, so that references may point forward (a pointer to its own structure).
        for (const ExtQVariant& item : types.itemList) {
            if (!declare(item))
                return false;
        }
        for (int i = 0; i < order.size(); ++i) {
            if (!complete(order.at(i), types.itemList.at(i)))
                return false;
        }
        return true;
    }

private:
    bool failed(const QString& reason)
    {
        error = reason;
        return false;
    }

    bool declare(const ExtQVariant& item)
    {
        const QString name = item.value(QStringLiteral("name")).scalarText().trimmed();
        if (name.isEmpty())
            return failed(QStringLiteral("type %1 has no name").arg(order.size() + 1));
        if (map.contains(name.toLower()))
            return failed(QStringLiteral("type %1 is defined twice or is a built-in").arg(name));
        int category = TypeDef::Scalar;
        if (!readCategory(item.value(QStringLiteral("category")), category))
            return failed(QStringLiteral("type %1: unknown category").arg(name));
        qint64 code = TypeDef::Void;
        if (item.contains(QStringLiteral("code")) && !readInteger(item.value(QStringLiteral("code")), code))
            return failed(QStringLiteral("type %1: the code is not a number").arg(name));
        auto def = std::make_shared<TypeDef>(int(code), name, category);
        map.insert(name.toLower(), def);
        order.append(def.get());
        return true;
    }

    TypeDef* lookup(const ExtQVariant& node, const QString& owner, const char* what)
    {
        const QString name = node.scalarText().trimmed();
        auto it = map.constFind(name.toLower());
        if (name.isEmpty() || it == map.constEnd()) {
            failed(QStringLiteral("type %1: unknown %2 type \"%3\"").arg(owner, QLatin1String(what), name));
            return nullptr;
        }
        return it->get();
    }

    bool complete(TypeDef* def, const ExtQVariant& item)
    {
        const QString& name = def->typeName;
        if (item.contains(QStringLiteral("bounds"))) {
            const ExtQVariant& bounds = item.value(QStringLiteral("bounds"));
            qint64 low = 0;
            qint64 high = 0;
            if (bounds.kind != ExtQVariant::List || bounds.itemList.size() != 2 ||
                !readInteger(bounds.itemList.at(0), low) || !readInteger(bounds.itemList.at(1), high))
                return failed(QStringLiteral("type %1: bounds must be [low, high]").arg(name));
            def->lowBound = low;
            def->highBound = high;
        }
        if (item.contains(QStringLiteral("element"))) {
            TypeDef* element = lookup(item.value(QStringLiteral("element")), name, "element");
            if (!element)
                return false;
            def->fieldTypes.append(element);
        }
        if (item.contains(QStringLiteral("parent"))) {
            def->parent = lookup(item.value(QStringLiteral("parent")), name, "parent");
            if (!def->parent)
                return false;
        }
        const ExtQVariant& fields = item.value(QStringLiteral("fields"));
        for (const ExtQVariant& field : fields.itemList) {
            const QString fieldName = field.value(QStringLiteral("name")).scalarText().trimmed();
            if (fieldName.isEmpty())
                return failed(QStringLiteral("type %1: a field has no name").arg(name));
            TypeDef* type = lookup(field.value(QStringLiteral("type")), name, "field");
            if (!type)
                return false;
            if (!def->addField(fieldName, type))
                return failed(QStringLiteral("type %1: field %2 is declared twice").arg(name, fieldName));
            if (field.contains(QStringLiteral("attribute")))
                def->setAttribute(fieldName, field.value(QStringLiteral("attribute")).scalarText().trimmed());
        }
        return true;
    }
};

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
    return QString::fromStdString(stream.str());
}

ExtQVariant describe(TypeDef* def, const TypeMap& map, llvm::Module* module, QString* error)
{
    ExtQVariant entry;
    entry[QStringLiteral("name")] = def->name();
    const ExtQVariant tree = def->writeTree();
    entry[QStringLiteral("tree")] = tree;
    const std::unique_ptr<TypeDef> back = TypeDef::readTree(tree);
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
    node.setKind(ExtQVariant::Map);
    types.setKind(ExtQVariant::Map);
    const bool described = def->describeInstance(node, types, 0);
    ExtQVariant& instance = entry[QStringLiteral("instance")];
    instance[QStringLiteral("result")] = described;
    instance[QStringLiteral("node")] = node;
    instance[QStringLiteral("types")] = types;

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
        def->computeLayout(module);
        native[QStringLiteral("allocSize")] = int(def->allocSize);
        native[QStringLiteral("fieldOffsets")] = intList(def->fieldOffsets);
        native[QStringLiteral("fieldSizes")] = intList(def->fieldSizes);
    }
    return entry;
}

// The data layout of triple, or null with the reason.
std::unique_ptr<llvm::TargetMachine> targetMachine(const QString& triple, QString* error)
{
    llvm::InitializeAllTargetInfos();
    llvm::InitializeAllTargets();
    llvm::InitializeAllTargetMCs();
    std::string reason;
    const std::string name = triple.toStdString();
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(name, reason);
    if (!target) {
        *error = QString::fromStdString(reason);
        return nullptr;
    }
    std::unique_ptr<llvm::TargetMachine> machine(
        target->createTargetMachine(name, "", "", llvm::TargetOptions(), llvm::Reloc::PIC_));
    if (!machine)
        *error = QStringLiteral("no target machine for %1").arg(triple);
    return machine;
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
        if (args.at(i) == QLatin1String("--target") && i + 1 < args.size() && !hasTarget) {
            triple = args.at(++i);
            hasTarget = true;
        } else if (file.isEmpty() && !args.at(i).startsWith(QLatin1Char('-'))) {
            file = args.at(i);
        } else {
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

    std::unique_ptr<llvm::TargetMachine> machine;
    std::unique_ptr<llvm::LLVMContext> context;
    std::unique_ptr<llvm::Module> module;
    if (hasTarget) {
        machine = targetMachine(triple, &error);
        if (!machine)
            return fail(file, QStringLiteral("unknown target %1: %2").arg(triple, error));
        context = std::make_unique<llvm::LLVMContext>();
        module = std::make_unique<llvm::Module>("typetree", *context);
        module->setTargetTriple(triple.toStdString());
        module->setDataLayout(machine->createDataLayout());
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
    return std::fflush(stdout) == 0 ? 0 : 1;
}
