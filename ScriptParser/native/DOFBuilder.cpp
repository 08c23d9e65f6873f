// The compiled module document: the object's code, data, relocations and
// symbols, the generator's type description, classes, routines and
// libraries, and the compile time; saved as YAML and UBJSON together.

#include "native/DOFBuilder.h"

#include "native/CodeGeneratorLLVM.h"
#include "native/DOFBuilderInternal.h"
#include "runtime/CoreStandartLibrary.h"
#include "semantics/SymbolTable.h"

#include <ExtQVariant.h>
#include <UsecTime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <llvm/Support/raw_ostream.h>

// Reads an object file through readDofObject(), joins it with the generator's declarations in one
// ExtQVariant tree and writes that tree twice. build() checks the module name, lets fill()
// assemble the "main", "symbols", "LibDependense" and "CompileTime" branches and hands the result
// to save(). The steps share Private::document and the generator's symbol table, whose names
// addSymbols() replaces before the class and routine lists are made. markNames() and
// emptyNullTexts() run last, over the finished tree, so that names stay texts and null texts
// become empty ones in both copies.
Q_LOGGING_CATEGORY(lcDofBuilder, "scada.script.dofbuilder", QtInfoMsg)

namespace {

// Microseconds from 1601-01-01 to 1970-01-01.
constexpr qint64 kUsecFrom1601To1970 = 11644473600000000LL;

ExtQVariant nameNode(const QByteArray& name)
{
    // A null text would be written as null.
    ExtQVariant node(name.isEmpty() ? QStringLiteral("") : QString::fromUtf8(name));
    node.valueHint = 6; // "string": "inf" or "1e5" stays a name
    return node;
}

ExtQVariant int64Node(qint64 value)
{
    ExtQVariant node{QVariant(qlonglong(value))};
    node.valueHint = 5; // "int64": kept exactly in the binary copy
    return node;
}

QString decimal(quint64 value)
{
    return QString::number(value);
}

ExtQVariant symbolList(const QMap<QByteArray, DofSymbol>& symbols)
{
    ExtQVariant list;
    for (const DofSymbol& symbol : symbols) {
        ExtQVariant entry;
        entry[QStringLiteral("ident")] = nameNode(symbol.name);
        entry[QStringLiteral("type")] = decimal(symbol.elfType);
        entry[QStringLiteral("offsetAddr")] = decimal(symbol.value);
        list.append(entry);
    }
    return list;
}

// Names the readers take only as texts: a routine, class, member or
// variable called "inf" or "1e5" must not turn into a number.
void markNames(ExtQVariant& node)
{
    static const QStringList kNameKeys{QStringLiteral("ident"), QStringLiteral("Ident"),
                                       QStringLiteral("TypeIdent"), QStringLiteral("userAlias")};
    for (ExtQVariant& item : node.itemList)
        markNames(item);
    for (auto it = node.memberMap.begin(); it != node.memberMap.end(); ++it) {
        ExtQVariant& member = it.value();
        if (member.kind == ExtQVariant::Scalar) {
            // A node that already carries a hint keeps it; the hint matters for texts such as
            // "1e5" under "userAlias" that arrived from the generator without one.
            if (member.valueHint == 0 && kNameKeys.contains(it.key()))
                member.valueHint = 6;
        } else {
            markNames(member);
        }
    }
}

// A null text is "" in the YAML copy but null in the UBJSON one: both copies
// get the empty text.
void emptyNullTexts(ExtQVariant& node)
{
    if (node.kind == ExtQVariant::Scalar) {
        // The type test leaves null nodes alone: they hold no QString, and listOrNull() uses them
        // to stand for an empty list.
        if (node.scalar.userType() == QMetaType::QString && node.scalar.isNull())
            node.scalar = QVariant(QStringLiteral(""));
        return;
    }
    for (ExtQVariant& item : node.itemList)
        emptyNullTexts(item);
    for (ExtQVariant& member : node.memberMap)
        emptyNullTexts(member);
}

// The list, or a null node when it is empty.
ExtQVariant listOrNull(const ExtQVariant& list)
{
    return list.itemList.isEmpty() ? ExtQVariant() : list;
}

} // namespace

// State behind the builder: the borrowed generator, which may be null and must outlive the
// builder's use of it, and the tree that fill() rebuilds from nothing on every call.
struct DOFBuilder::Private
{
    CodeGeneratorLLVM* generator = nullptr;
    ExtQVariant document;

    void fill(const DofObjectContents& object);
    void addRelocations(ExtQVariant& main, const DofObjectContents& object);
    void addSymbols(ExtQVariant& main, const DofObjectContents& object);
    QString save(const QByteArray& projectDir, const QByteArray& moduleName) const;
};

void DOFBuilder::Private::addRelocations(ExtQVariant& main, const DofObjectContents& object)
{
    for (const RelocationRecord& r : object.relocations) {
        llvm::outs() << "RelocTable type=" << r.type << "\n";
        // The processor decides what the type number means, so the class is looked up by machine
        // and type together; ignored types are dropped here, after being listed on the output.
        const DofRelocationClass kind = classifyDofRelocation(object.machine, r.type);
        if (kind == DofRelocationClass::Ignored)
            continue;
        const bool absolute = kind == DofRelocationClass::Absolute;
        const bool undefined = object.undefined.contains(r.symbolName);
        // Calls into the runtime are undefined in every object and bound by
        // the loader; only a symbol nothing binds is worth a line.
        if (!absolute && undefined && (r.symbolName.isEmpty()
                                       || !CoreStandartLibrary::shared().hasEntry(r.symbolName.toStdString())))
            llvm::outs() << "!!!Undefined reloc " << r.symbolName.toStdString() << "\n";
        ExtQVariant entry;
        entry[QStringLiteral("ident")] = nameNode(r.symbolName);
        // The relocation section's name goes along for absolute relocations and for undefined
        // symbols; a PC-relative one to a defined symbol is written without it.
        if (absolute || undefined)
            entry[QStringLiteral("DestSectionIdend")] = nameNode(r.relocationSectionName);
        entry[QStringLiteral("offset")] = decimal(r.offset);
        // A negative addend is written in two's complement: -4 becomes 18446744073709551612. A
        // reader has to turn it back into a signed 64-bit value.
        entry[QStringLiteral("addend")] = decimal(quint64(r.addend));
        // The same happens in 32 bits to the section: -1, no section with contents, is written as
        // 4294967295.
        entry[QStringLiteral("section")] = decimal(quint32(r.symbolSection));
        entry[QStringLiteral("type")] = nameNode(r.typeName);
        // The list comes into being with its first entry, so an object without absolute
        // relocations has no "RelocationAbs" key at all.
        main[absolute ? QStringLiteral("RelocationAbs") : QStringLiteral("RelocationRel")].append(entry);
    }
}

void DOFBuilder::Private::addSymbols(ExtQVariant& main, const DofObjectContents& object)
{
    SymbolTable* table = generator ? generator->compileSymbols() : nullptr;
    if (table) {
        // Names from an earlier object must not mix with this one's, so the table is emptied
        // first, then filled in lower case. dofClassEntries() and writeGlobalDeclarations() work
        // with this table later in fill(), so this step has to stay ahead of them.
        table->clearNames();
        for (const DofSymbol& symbol : object.exported)
            table->addName(QString::fromUtf8(symbol.name).toLower());
    }
    const std::pair<const char*, const QMap<QByteArray, DofSymbol>*> lists[] = {
        {"External", &object.exported},
        {"SpecialSym", &object.plain},
        {"Undefined", &object.undefined},
        {"WeakExternal", &object.weak},
    };
    // An empty map leaves its key out instead of writing an empty list.
    for (const auto& list : lists) {
        if (!list.second->isEmpty())
            main[QLatin1String(list.first)] = symbolList(*list.second);
    }
}

void DOFBuilder::Private::fill(const DofObjectContents& object)
{
    document = ExtQVariant();
    ExtQVariant& main = document[QStringLiteral("main")];
    main.makeMap();
    addRelocations(main, object);
    addSymbols(main, object);

    const QString mainProgram = generator ? generator->mainProgramName() : QString();
    if (!mainProgram.isEmpty())
        main[QStringLiteral("MainFunc")] = nameNode(mainProgram.toLower().toUtf8());
    const SymbolTable* table = generator ? generator->compileSymbols() : nullptr;
    if (table) {
        main[QStringLiteral("external")] = table->buildTypeDescription();
    } else {
        // "external" is present in either case, as an empty map when there is no symbol table.
        main[QStringLiteral("external")].makeMap();
    }

    main[QStringLiteral("CodeSegmentIndex")] = QString::number(object.codeSegmentIndex);
    main[QStringLiteral("RodataSegmentIndex")] = QString::number(object.rodataSegmentIndex);
    main[QStringLiteral("code_segment")] = DOFBuilder::hexText(object.code);
    // Sections come in ascending header index, the order of the map; "sectNum" carries the index
    // itself, because sections that hold no data leave gaps.
    for (auto it = object.dataSections.constBegin(); it != object.dataSections.constEnd(); ++it) {
        ExtQVariant entry;
        entry[QStringLiteral("sectNum")] = QString::number(it.key());
        entry[QStringLiteral("data")] = DOFBuilder::hexText(it.value());
        main[QStringLiteral("data_segment")].append(entry);
    }

    ExtQVariant& symbols = document[QStringLiteral("symbols")];
    symbols.makeMap();
    ExtQVariant classes;
    if (generator)
        classes = dofClassEntries(*generator);
    symbols[QStringLiteral("classes")] = listOrNull(classes);

    ExtQVariant libraries;
    if (generator)
        generator->libraryDependencies(libraries);
    document[QStringLiteral("LibDependense")] = listOrNull(libraries);

    // Adds 134774 days of 86400 seconds, that is 11644473600 seconds in microseconds, to count
    // from 1601 instead of 1970.
    document[QStringLiteral("CompileTime")] = int64Node(UsecTime(true).usec + kUsecFrom1601To1970);

    ExtQVariant routines;
    if (table)
        routines = table->writeGlobalDeclarations();
    symbols[QStringLiteral("function")] = listOrNull(routines);
    // Both passes walk the whole tree, so they have to follow the last assignment; a branch
    // attached later would miss them.
    markNames(document);
    emptyNullTexts(document);
}

QString DOFBuilder::Private::save(const QByteArray& projectDir, const QByteArray& moduleName) const
{
    const QString folder = QFile::decodeName(projectDir) + QStringLiteral("/scripts/DOF");
    if (!QDir().mkpath(folder))
        return CodeGeneratorLLVM::trText("Cannot create the folder ") + folder;
    const QString base = folder + QLatin1Char('/') + QFile::decodeName(moduleName);
    // Both copies are written in full before either replaces the old one;
    // a target that is no plain file would fail only at the second rename.
    QSaveFile yaml(base + QStringLiteral(".yaml"));
    QSaveFile ubjson(base + QStringLiteral(".ubjson"));
    for (QSaveFile* file : {&yaml, &ubjson}) {
        const QFileInfo target(file->fileName());
        if (target.exists() && !target.isFile())
            return CodeGeneratorLLVM::trText("Cannot write ") + file->fileName() + QStringLiteral(": not a file");
    }
    for (QSaveFile* file : {&yaml, &ubjson}) {
        if (!file->open(QIODevice::WriteOnly))
            return CodeGeneratorLLVM::trText("Cannot write ") + file->fileName() + QStringLiteral(": ")
                + file->errorString();
    }
    // flush() pushes buffered bytes out, so a full disk shows up here, while neither target has
    // been replaced; a QSaveFile destroyed without commit() drops its temporary file.
    if (!document.writeToDevice(&yaml, ExtQVariant::Yaml) || !yaml.flush())
        return CodeGeneratorLLVM::trText("Cannot write ") + yaml.fileName();
    if (!document.writeToDevice(&ubjson, ExtQVariant::Ubjson, QDataStream::BigEndian) || !ubjson.flush())
        return CodeGeneratorLLVM::trText("Cannot write ") + ubjson.fileName();
    if (!yaml.commit())
        return CodeGeneratorLLVM::trText("Cannot write ") + yaml.fileName();
    if (!ubjson.commit())
        return CodeGeneratorLLVM::trText("Cannot write ") + ubjson.fileName();
    return QString();
}

DOFBuilder::DOFBuilder(CodeGeneratorLLVM* generator)
    : d(std::make_unique<Private>())
{
    d->generator = generator;
}

// Defined here because unique_ptr needs the complete Private to delete it, and the header merely
// declares that type.
DOFBuilder::~DOFBuilder() = default;

const ExtQVariant& DOFBuilder::document() const
{
    return d->document;
}

// The name becomes part of a path in save(). The ".." test looks anywhere in the name, so "a..b"
// is refused too, while "a.b" passes.
bool DOFBuilder::isSafeModuleName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains("..")
        && !name.contains('\0');
}

QString DOFBuilder::hexText(const QByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(1 + 2 * bytes.size());
    text += QLatin1Char('x');
    for (char c : bytes) {
        // Plain char may be signed: 0xA0 would be -96 and index outside the digits. Unsigned, it
        // gives 10 and 0, so the bytes 0F A0 become "x0fa0".
        const auto b = static_cast<unsigned char>(c);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 15]);
    }
    return text;
}

QString DOFBuilder::build(const QByteArray& projectDir, const QByteArray& objectFile, const QByteArray& moduleName)
{
    // Emptied before the name check, so that document() does not show the previous build after a
    // refused name.
    d->document = ExtQVariant();
    if (!isSafeModuleName(moduleName)) {
        const QByteArray shown = moduleName.left(moduleName.indexOf('\0'));
        return CodeGeneratorLLVM::trText("Invalid compiled module name ") + QString::fromUtf8(shown);
    }
    DofObjectContents object;
    const QString failure = readDofObject(objectFile, object);
    if (!failure.isEmpty()) {
        llvm::outs().flush();
        return failure;
    }
    d->fill(object);
    const QString saved = d->save(projectDir, moduleName);
    llvm::outs().flush();
    return saved;
}
