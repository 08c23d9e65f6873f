// The documents of the native corpus against their objects as LLVM's own
// tools show them: every corpus script is built once per processor with
// "scriptfe native --keep-object"; llvm-readobj-14 gives sections, their
// bytes, relocations and symbols (checked against llvm-objcopy-14's bytes
// for one script per processor). The expected document is worked out here
// from that output alone.

#include "DofDocuments.h"

#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/SymbolTable.h"

#include "NativeCorpus.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Checks compiled module documents by deriving what each should hold from its object file and
// comparing the two. buildCorpus compiles the scripts for one processor, then turns one
// llvm-readobj-14 dump into ObjectView values through parseReadobj and viewOf. expectedMain builds
// the expected tree from such a view, and compareTree reports where the loaded YAML differs in
// keys, order or scalar text. The DofCorpus fixture keeps the built corpora and their temporary
// directory in static members, so corpus() has to run before a test uses any path or view. The
// tests then add the Python comparison, the compile-time loader and an arm against stm32mp1 check.
const char* const kArches[] = {"x86", "x86_64", "arm", "stm32mp1", "arm64"};

// ---- llvm-readobj's LLVM style: "Key: value" lines inside "Head {" / "Head [" blocks ----

struct ReadobjNode
{
    // Text before the opening bracket; empty for the root and for a block opened by a bracket
    // alone.
    QString head;
    QList<QPair<QString, QString>> fields; // list items have an empty key
    QList<ReadobjNode> children;

    // The first field with this key wins. A missing key and an empty value both give an empty
    // string, so callers that must tell them apart use has().
    QString field(const QString& key) const
    {
        for (const auto& f : fields) {
            if (f.first == key)
                return f.second;
        }
        return QString();
    }
    bool has(const QString& key) const
    {
        for (const auto& f : fields) {
            if (f.first == key)
                return true;
        }
        return false;
    }
    // Points into this node's own list, so the result is valid only while the node lives and its
    // children are unchanged.
    const ReadobjNode* child(const QString& name) const
    {
        for (const ReadobjNode& c : children) {
            if (c.head == name)
                return &c;
        }
        return nullptr;
    }
};

// Builds the tree with a stack of open blocks, the innermost last. The raw pointers hold because
// only the innermost node is changed: a parent's child list does not grow until the child has been
// closed and its pointer dropped.
ReadobjNode parseReadobj(const QByteArray& text)
{
    ReadobjNode root;
    QList<ReadobjNode*> stack{&root};
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Either bracket closes the innermost block without checking which one opened it. The root
        // stays on the stack, so a surplus closing line cannot empty it.
        if (trimmed == QLatin1String("}") || trimmed == QLatin1String("]")) {
            if (stack.size() > 1)
                stack.removeLast();
            continue;
        }
        // Finds a space, a bracket, then a space or the line's end. For "Flags [ (0x6)" the match
        // is at 5, so the head is "Flags" and the raw value "(0x6)". A parenthesis opens no block,
        // so the lines of a section's hex dump remain fields of the section itself, where viewOf
        // looks for them.
        const int brace = trimmed.indexOf(QRegularExpression(QStringLiteral(" [\\[{]( |$)")));
        // The endsWith tests catch a bracket without a space before it, such as a line holding
        // only "{"; the head is then whatever precedes the bracket.
        if (brace >= 0 || trimmed.endsWith(QLatin1Char('{')) || trimmed.endsWith(QLatin1Char('['))) {
            ReadobjNode node;
            const int cut = brace >= 0 ? brace : trimmed.size() - 1;
            node.head = trimmed.left(cut).trimmed();
            // "Flags [ (0x6)": the raw value stays with the block.
            if (brace >= 0)
                node.fields.append({QStringLiteral("raw"), trimmed.mid(brace + 2).trimmed()});
            stack.last()->children.append(node);
            stack.append(&stack.last()->children.last());
            continue;
        }
        // The split is at the first ": ", and the value is deliberately left untrimmed. An empty
        // name is printed as "Name:  (0)", whose value " (0)" still has the space splitNamed's
        // pattern needs; trimmed to "(0)" it would not match.
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon >= 0)
            stack.last()->fields.append({line.left(colon).trimmed(), line.mid(colon + 2)});
        else
            stack.last()->fields.append({QString(), trimmed});
    }
    return root;
}

// "NAME (NUMBER)" split into its parts; the number in decimal or hex.
bool splitNamed(const QString& value, QString& name, quint64& number)
{
    // The first group is greedy, so only the last parenthesised number is split off and a name may
    // contain parentheses itself. ".text (1)" gives ".text" and 1.
    static const QRegularExpression pattern(QStringLiteral("^(.*) \\((0x[0-9A-Fa-f]+|[0-9]+)\\)$"));
    const QRegularExpressionMatch m = pattern.match(value);
    // Without a match both outputs keep what they held, so callers that ignore the result are left
    // with their defaults.
    if (!m.hasMatch())
        return false;
    name = m.captured(1).trimmed();
    bool ok = false;
    number = m.captured(2).toULongLong(&ok, 0);
    return ok;
}

// Base 0 takes "0x" values as hex and plain ones as decimal. Missing or unreadable text gives 0,
// which cannot be told from a real 0.
quint64 numberOf(const QString& value)
{
    bool ok = false;
    const quint64 n = value.trimmed().toULongLong(&ok, 0);
    return ok ? n : 0;
}

struct ObjSection
{
    // The section's number in the object, which symbols refer to and the document records.
    int index = 0;
    QString name;
    quint64 type = 0;
    quint64 flags = 0;
    quint64 size = 0;
};

struct ObjSymbol
{
    // As the tool prints it; documentName decides what the document shows.
    QString name;
    QString binding;
    quint64 type = 0;
    QString visibility; // "STV_HIDDEN" and the like; empty for default
    QString sectionKind; // "Undefined", "Absolute", "Common" or "" for a section
    // Stays -1 for undefined, absolute and common symbols, which belong to no section.
    int section = -1;
    quint64 value = 0;
    quint64 size = 0;
};

struct ObjRelocation
{
    // The relocation section's own name, such as ".rela.text", not that of the section it patches.
    QString sectionName;
    quint64 offset = 0;
    QString typeName;
    // Position in ObjectView::symbols; 0 means the relocation names no symbol.
    quint64 symbolIndex = 0;
    quint64 addend = 0;
};

struct ObjectView
{
    // The tool's name for the processor, such as "i386" or "aarch64", which differs from the names
    // in kArches.
    QString arch;
    // Kept in the order printed. expectedMain looks sections up by position using a symbol's
    // section number, so the null section must stay at the front.
    QList<ObjSection> sections;
    QMap<int, QByteArray> bytes; // "SectionData" by section index
    QList<ObjSymbol> symbols; // the null symbol first
    QList<ObjRelocation> relocations;
};

// ELF section types, compared for equality with ObjSection::type.
constexpr quint64 kProgbits = 1;
constexpr quint64 kNobits = 8;
// ELF section flag bits, tested with & against ObjSection::flags; allocated code, for example, has
// 2 + 4 = 6.
constexpr quint64 kWrite = 1;
constexpr quint64 kAlloc = 2;
constexpr quint64 kExec = 4;

// A block that is absent leaves its list empty instead of failing. buildCorpus relies on this when
// it reports objects whose view has no sections.
ObjectView viewOf(const ReadobjNode& root)
{
    ObjectView view;
    view.arch = root.field(QStringLiteral("Arch")).trimmed();
    if (const ReadobjNode* sections = root.child(QStringLiteral("Sections"))) {
        for (const ReadobjNode& s : sections->children) {
            ObjSection section;
            section.index = int(numberOf(s.field(QStringLiteral("Index"))));
            quint64 ignored = 0;
            splitNamed(s.field(QStringLiteral("Name")), section.name, ignored);
            QString typeName;
            splitNamed(s.field(QStringLiteral("Type")), typeName, section.type);
            // The raw value is "(0x6)" and so on; the parentheses have to go before numberOf can
            // read it.
            if (const ReadobjNode* flags = s.child(QStringLiteral("Flags")))
                section.flags = numberOf(flags->field(QStringLiteral("raw")).remove('(').remove(')'));
            section.size = numberOf(s.field(QStringLiteral("Size")));
            // "0010: 2E72656C 2E746578 ...  |.rel.tex...|"
            static const QRegularExpression offset(QStringLiteral("^[0-9A-Fa-f]{4,}$"));
            // Dump lines are recognised by their key alone, an offset of at least four hex digits.
            // Fields such as "Size" or "Link" do not fit that pattern.
            QByteArray hex;
            for (const auto& f : s.fields) {
                // Everything from the first "|" is the readable column and is dropped; without its
                // spaces the rest is plain hex. The lines are joined in printed order, so the
                // offsets themselves are not needed.
                if (offset.match(f.first).hasMatch())
                    hex += f.second.section(QLatin1Char('|'), 0, 0).remove(QLatin1Char(' ')).toLatin1();
            }
            view.bytes.insert(section.index, QByteArray::fromHex(hex));
            view.sections << section;
        }
    }
    if (const ReadobjNode* symbols = root.child(QStringLiteral("Symbols"))) {
        for (const ReadobjNode& s : symbols->children) {
            ObjSymbol symbol;
            quint64 n = 0;
            splitNamed(s.field(QStringLiteral("Name")), symbol.name, n);
            splitNamed(s.field(QStringLiteral("Binding")), symbol.binding, n);
            QString typeName;
            splitNamed(s.field(QStringLiteral("Type")), typeName, symbol.type);
            // "Other" is a block only when some bits are set; otherwise visibility stays empty,
            // which stands for default.
            if (const ReadobjNode* other = s.child(QStringLiteral("Other"))) {
                for (const auto& item : other->fields) {
                    // The block's "raw" field has a key and is passed over; items such as
                    // "STV_HIDDEN (0x2)" have none.
                    if (item.first.isEmpty())
                        splitNamed(item.second, symbol.visibility, n);
                }
            }
            QString sectionName;
            quint64 sectionNumber = 0;
            splitNamed(s.field(QStringLiteral("Section")), sectionName, sectionNumber);
            // ELF reserves index 0 for undefined symbols and those from 0xff00 up for special
            // cases such as absolute and common. These are kept by name, since they would be wrong
            // as positions in the section list.
            if (sectionNumber == 0 || sectionNumber >= 0xff00)
                symbol.sectionKind = sectionName;
            else
                symbol.section = int(sectionNumber);
            symbol.value = numberOf(s.field(QStringLiteral("Value")));
            symbol.size = numberOf(s.field(QStringLiteral("Size")));
            view.symbols << symbol;
        }
    }
    if (const ReadobjNode* relocations = root.child(QStringLiteral("Relocations"))) {
        for (const ReadobjNode& section : relocations->children) {
            // "Section (3) .rela.text"
            const QString sectionName = section.head.section(QLatin1Char(' '), 2);
            // The --expand-relocs option makes each relocation a block with named fields. In the
            // tool's short form it would be a single line and there would be no children to walk.
            for (const ReadobjNode& r : section.children) {
                ObjRelocation relocation;
                relocation.sectionName = sectionName;
                relocation.offset = numberOf(r.field(QStringLiteral("Offset")));
                quint64 n = 0;
                splitNamed(r.field(QStringLiteral("Type")), relocation.typeName, n);
                QString symbolName;
                splitNamed(r.field(QStringLiteral("Symbol")), symbolName, relocation.symbolIndex);
                // REL entries, as i386 and ARM use them, have no addend field because the addend
                // sits in the patched bytes; they count as 0. Negative addends stay unsigned:
                // 0xFFFFFFFFFFFFFFFC becomes 18446744073709551612.
                relocation.addend = r.has(QStringLiteral("Addend")) ? numberOf(r.field(QStringLiteral("Addend"))) : 0;
                view.relocations << relocation;
            }
        }
    }
    return view;
}

// ---- The relocation classes the run-time loader applies, per processor ----

char relocationClass(const QString& arch, const QString& type)
{
    // Types that put the symbol's address, or part of it, into the patched place. The keys are the
    // tool's processor names, so looking up "x86" or "arm64" would find nothing.
    static const QMap<QString, QStringList> absolute{
        {QStringLiteral("i386"), {"R_386_32"}},
        {QStringLiteral("x86_64"), {"R_X86_64_64", "R_X86_64_32", "R_X86_64_32S"}},
        {QStringLiteral("arm"), {"R_ARM_ABS32"}},
        {QStringLiteral("aarch64"),
         {"R_AARCH64_ABS64", "R_AARCH64_ABS32", "R_AARCH64_ADD_ABS_LO12_NC", "R_AARCH64_LDST8_ABS_LO12_NC",
          "R_AARCH64_LDST16_ABS_LO12_NC", "R_AARCH64_LDST32_ABS_LO12_NC", "R_AARCH64_LDST64_ABS_LO12_NC",
          "R_AARCH64_LDST128_ABS_LO12_NC"}},
    };
    // Types whose result depends on the distance from the patched place, such as calls and
    // branches.
    static const QMap<QString, QStringList> relative{
        {QStringLiteral("i386"), {"R_386_PC32", "R_386_PLT32"}},
        {QStringLiteral("x86_64"), {"R_X86_64_PC32", "R_X86_64_PLT32", "R_X86_64_PC64"}},
        {QStringLiteral("arm"), {"R_ARM_REL32", "R_ARM_CALL", "R_ARM_JUMP24", "R_ARM_PREL31"}},
        {QStringLiteral("aarch64"),
         {"R_AARCH64_PREL32", "R_AARCH64_PREL64", "R_AARCH64_CALL26", "R_AARCH64_JUMP26",
          "R_AARCH64_ADR_PREL_PG_HI21", "R_AARCH64_CONDBR19"}},
    };
    if (absolute.value(arch).contains(type))
        return 'a';
    if (relative.value(arch).contains(type))
        return 'r';
    // Unknown types and unknown processors both end here. expectedMain leaves such relocations
    // out, while expectRelocationTypesClassified fails on them unless the name ends in "_NONE".
    return '-';
}

// ---- The document the object calls for ----

bool withContents(const ObjSection& s)
{
    // NOBITS sections such as .bss have a size but no bytes in the object.
    return s.size > 0 && s.type != kNobits;
}

bool isDataSection(const ObjSection& s)
{
    // Either the alloc or the write bit is enough. .rodata with flags 2 passes, .text with 6 fails
    // on the exec bit, and .comment fails because it has neither bit.
    return withContents(s) && s.type == kProgbits && (s.flags & (kAlloc | kWrite)) && !(s.flags & kExec);
}

// The name a symbol goes by in the document: section symbols have none.
QString documentName(const ObjSymbol& s)
{
    // Type 3 is an ELF section symbol, for which the tool prints the section's name. The document
    // identifies it by section number instead.
    return s.type == 3 ? QString() : s.name;
}

// The flags are not exclusive: an undefined weak symbol with default visibility is undefined, weak
// and exported at once, and so goes into three lists.
struct SymbolFlags
{
    bool undefined = false;
    bool weak = false;
    bool exported = false;
    bool plain = false;
};

// The symbol lists as the builder's object reader sorts them: undefined
// (section index 0), weak, exported (global or weak binding, default or
// protected visibility), and plain: no flag at all, which leaves out
// section, file, absolute, common, hidden and global symbols and the ARM
// and AArch64 mapping symbols ($a, $d, $t, $x) and ARM's nameless ones.
SymbolFlags flagsOf(const ObjSymbol& s, const QString& arch)
{
    SymbolFlags f;
    f.undefined = s.sectionKind == QLatin1String("Undefined");
    f.weak = s.binding == QLatin1String("Weak");
    const bool hidden = s.visibility == QLatin1String("STV_HIDDEN");
    const bool internal = s.visibility == QLatin1String("STV_INTERNAL");
    // Only binding and visibility count here, so an undefined global symbol is exported as well.
    f.exported = s.binding != QLatin1String("Local") && !hidden && !internal;
    bool mapping = false;
    if (arch == QLatin1String("arm"))
        mapping = s.name.isEmpty() || s.name.startsWith(QLatin1String("$a")) || s.name.startsWith(QLatin1String("$d"))
            || s.name.startsWith(QLatin1String("$t"));
    if (arch == QLatin1String("aarch64"))
        mapping = s.name.startsWith(QLatin1String("$d")) || s.name.startsWith(QLatin1String("$x"));
    // On ARM the lowest bit of a function's value marks Thumb code and is not part of the address.
    const bool thumb = arch == QLatin1String("arm") && s.type == 2 && (s.value & 1);
    // Types 3, 4 and 5 are ELF's section, file and common symbols. Requiring an empty sectionKind
    // leaves out absolute and common ones.
    f.plain = !f.undefined && s.binding == QLatin1String("Local") && s.type != 3 && s.type != 4 && s.type != 5
        && s.sectionKind.isEmpty() && !hidden && !mapping && !thumb;
    return f;
}

quint64 documentValue(const ObjSymbol& s, const QString& arch)
{
    if (s.sectionKind == QLatin1String("Undefined"))
        return 0;
    // For a common symbol the ELF value field holds an alignment, so the size is the useful
    // number.
    if (s.sectionKind == QLatin1String("Common") || s.type == 5)
        return s.size;
    // Clears the Thumb bit to leave the address: 0x21 becomes 0x20.
    if (arch == QLatin1String("arm") && s.type == 2)
        return s.value & ~quint64(1);
    return s.value;
}

// Numbers are stored as decimal text. The order of the assignments matters, because compareTree
// compares key order too.
ExtQVariant symbolEntry(const QString& name, quint64 type, quint64 value)
{
    ExtQVariant entry;
    entry[QStringLiteral("ident")] = name;
    entry[QStringLiteral("type")] = QString::number(type);
    entry[QStringLiteral("offsetAddr")] = QString::number(value);
    return entry;
}

// An "x" followed by lower-case hex: bytes 1F 20 give "x1f20", and no bytes give just "x".
QString hexOf(const QByteArray& bytes)
{
    return QLatin1Char('x') + QString::fromLatin1(bytes.toHex());
}

// What the document's "main" must hold, apart from "external" and
// "MainFunc", as scalar texts in key order.
// Whether the relocation patches a section the document places (the code or
// a data section): the loader applies no other, and ARM's .ARM.exidx is none.
bool patchesPlacedSection(const ObjectView& view, const ObjRelocation& r)
{
    QString patched = r.sectionName;
    // ".rela" has to be tried first: ".rel" also matches ".rela.text" and would leave "a.text",
    // which names no section.
    for (const char* prefix : {".rela", ".rel"}) {
        if (patched.startsWith(QLatin1String(prefix))) {
            patched = patched.mid(int(qstrlen(prefix)));
            break;
        }
    }
    for (const ObjSection& s : view.sections) {
        // The first section of that name decides, whatever comes later in the list.
        if (s.name == patched)
            return withContents(s) && ((s.flags & kExec) || isDataSection(s));
    }
    return false;
}

// Fills the tree in the order in which the keys must appear: relocations, symbol lists, section
// indices, code, then data. Moving a block changes keyOrder and makes compareTree fail.
ExtQVariant expectedMain(const ObjectView& view)
{
    ExtQVariant main;
    // Starts with a nameless entry of type 0 and offset 0, so "Undefined" is never empty. It also
    // makes undefined.contains() true for an empty name, which the relocation loop depends on.
    QMap<QString, ExtQVariant> undefined{{QString(), symbolEntry(QString(), 0, 0)}};
    QMap<QString, ExtQVariant> exported, plain, weak;
    // Position 0 is ELF's null symbol, which belongs in none of the lists.
    for (int i = 1; i < view.symbols.size(); ++i) {
        const ObjSymbol& s = view.symbols.at(i);
        const SymbolFlags f = flagsOf(s, view.arch);
        const ExtQVariant entry = symbolEntry(documentName(s), s.type, documentValue(s, view.arch));
        // Separate tests rather than an else chain, since a symbol can belong to several lists.
        // The maps are keyed by name, so of two symbols with the same name in one list the later
        // one stays.
        if (f.undefined)
            undefined.insert(documentName(s), entry);
        if (f.weak)
            weak.insert(documentName(s), entry);
        if (f.exported)
            exported.insert(documentName(s), entry);
        if (f.plain)
            plain.insert(documentName(s), entry);
    }

    // Has to follow the symbol loop, because the entries depend on the finished set of undefined
    // names.
    for (const ObjRelocation& r : view.relocations) {
        const char kind = relocationClass(view.arch, r.typeName);
        if (kind == '-' || !patchesPlacedSection(view, r))
            continue;
        QString ident;
        // The largest 32-bit value stands for "no section". It remains for relocations without a
        // symbol, for undefined symbols and for symbols in sections without contents, such as
        // .bss.
        quint32 section = 4294967295u;
        if (r.symbolIndex > 0 && int(r.symbolIndex) < view.symbols.size()) {
            const ObjSymbol& s = view.symbols.at(int(r.symbolIndex));
            ident = documentName(s);
            if (s.section > 0 && s.section < view.sections.size() && withContents(view.sections.at(s.section)))
                section = quint32(s.section);
        }
        ExtQVariant entry;
        entry[QStringLiteral("ident")] = ident;
        // Absolute relocations always get this key. Relative ones get it when the name is
        // undefined or empty, so a call through a section symbol has it and a call to a named
        // function defined in the object does not.
        if (kind == 'a' || undefined.contains(ident))
            entry[QStringLiteral("DestSectionIdend")] = r.sectionName;
        entry[QStringLiteral("offset")] = QString::number(r.offset);
        entry[QStringLiteral("addend")] = QString::number(r.addend);
        entry[QStringLiteral("section")] = QString::number(section);
        entry[QStringLiteral("type")] = r.typeName;
        // The list key comes into being with its first entry. Which of the two stands first in
        // "main" therefore depends on the first counted relocation, and a class without
        // relocations has no key at all.
        main[kind == 'a' ? QStringLiteral("RelocationAbs") : QStringLiteral("RelocationRel")].append(entry);
    }
    // Gives the order of the four keys; a list without entries adds no key.
    const std::pair<const char*, const QMap<QString, ExtQVariant>*> lists[] = {
        {"External", &exported}, {"SpecialSym", &plain}, {"Undefined", &undefined}, {"WeakExternal", &weak}};
    for (const auto& list : lists) {
        // Ordered by the names' bytes.
        QMap<QByteArray, ExtQVariant> byBytes;
        // QString sorts by UTF-16 units, which can differ from UTF-8 byte order for characters
        // above U+FFFF, hence the second map.
        for (auto it = list.second->constBegin(); it != list.second->constEnd(); ++it)
            byBytes.insert(it.key().toUtf8(), it.value());
        for (const ExtQVariant& entry : byBytes)
            main[QLatin1String(list.first)].append(entry);
    }

    QByteArray code;
    int codeIndex = -1;
    int rodataIndex = -1;
    for (const ObjSection& s : view.sections) {
        if (!withContents(s))
            continue;
        // Executable sections are joined in section order without padding, and the index is that
        // of the last one. With code in sections 2 and 5 the bytes of 5 follow those of 2 and the
        // index is 5; with none it stays -1.
        if (s.flags & kExec) {
            code += view.bytes.value(s.index);
            codeIndex = s.index;
        }
        // Needs the exact name: a section such as .rodata.str1.1 is listed with the data segments
        // but does not set this index.
        if (s.name == QLatin1String(".rodata") && s.type == kProgbits && (s.flags & (kAlloc | kWrite)))
            rodataIndex = s.index;
    }
    main[QStringLiteral("CodeSegmentIndex")] = QString::number(codeIndex);
    main[QStringLiteral("RodataSegmentIndex")] = QString::number(rodataIndex);
    main[QStringLiteral("code_segment")] = hexOf(code);
    // A second pass, so that "data_segment" comes after "code_segment" in key order.
    for (const ObjSection& s : view.sections) {
        if (!isDataSection(s))
            continue;
        ExtQVariant entry;
        entry[QStringLiteral("sectNum")] = QString::number(s.index);
        entry[QStringLiteral("data")] = hexOf(view.bytes.value(s.index));
        main[QStringLiteral("data_segment")].append(entry);
    }
    return main;
}

// Differences between the expected scalars and the document's, by path.
void compareTree(const ExtQVariant& expected, const ExtQVariant& actual, const QString& where, QStringList& out)
{
    // Tested on entry, and a call adds at most one line of its own, so the list ends at 21 lines.
    if (out.size() > 20)
        return;
    if (expected.kind == ExtQVariant::Map) {
        // With different keys, or the same keys in another order, there is no sensible pairing, so
        // the members below are not compared.
        if (actual.kind != ExtQVariant::Map || expected.keyOrder != actual.keyOrder) {
            out << where + QStringLiteral(": keys ") + expected.keyOrder.join(',') + QStringLiteral(" against ")
                    + actual.keyOrder.join(',');
            return;
        }
        for (const QString& key : expected.keyOrder)
            compareTree(expected.value(key), actual.value(key), where + QLatin1Char('/') + key, out);
        return;
    }
    if (expected.kind == ExtQVariant::List) {
        if (actual.kind != ExtQVariant::List || actual.itemList.size() != expected.itemList.size()) {
            out << where + QStringLiteral(": %1 items against %2").arg(expected.itemList.size()).arg(actual.itemList.size());
            return;
        }
        for (int i = 0; i < expected.itemList.size(); ++i)
            compareTree(expected.itemList.at(i), actual.itemList.at(i), where + QStringLiteral("[%1]").arg(i), out);
        return;
    }
    // Scalars are compared by their text alone, which is why expectedMain can store its numbers as
    // strings.
    if (expected.scalarText() != actual.scalarText())
        out << where + QStringLiteral(": ") + expected.scalarText() + QStringLiteral(" against ") + actual.scalarText();
}

// ---- The corpus, built once ----

struct Job
{
    Job(const QString& program, const QStringList& arguments, const QString& output)
        : program(program), arguments(arguments), output(output)
    {
    }
    QString program;
    QStringList arguments;
    QString output; // standard output file
    // Stays -1 until the job has been waited for, and is -1 again after a crash or a kill.
    int exitCode = -1;
    QByteArray errors;
};

// Runs the jobs, a few at a time; output goes to files, so no pipe fills up.
void runJobs(QList<Job>& jobs)
{
    // Between 2 and 6 processes: one processor thread still gives 2, sixteen give 6.
    const int width = qBound(2, QThread::idealThreadCount(), 6);
    int next = 0;
    // QProcess cannot be copied, so the list holds shared pointers paired with the job's index.
    QList<QPair<int, std::shared_ptr<QProcess>>> running;
    while (next < jobs.size() || !running.isEmpty()) {
        while (next < jobs.size() && running.size() < width) {
            auto process = std::make_shared<QProcess>();
            process->setStandardOutputFile(jobs[next].output);
            process->start(jobs[next].program, jobs[next].arguments);
            running.append({next, process});
            ++next;
        }
        // Waits for the oldest job, not for whichever ends first; a free slot is filled only once
        // that one is done.
        const QPair<int, std::shared_ptr<QProcess>> first = running.takeFirst();
        const int index = first.first;
        QProcess* process = first.second.get();
        // The limit is five minutes, counted from this wait and not from the job's start.
        if (!process->waitForFinished(300000))
            process->kill();
        // Gives a killed process time to end, so that the exit status read next is its final one.
        process->waitForFinished(10000);
        jobs[index].exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        jobs[index].errors = process->readAllStandardError();
    }
}

struct BuiltScript
{
    // One script for one processor. buildCorpus fills in the paths before anything is compiled,
    // and the view only after the dump has been read.
    CorpusScript script;
    QString arch;
    QString object;
    QString documentBase; // without suffix
    ObjectView view;      // the object as llvm-readobj-14 shows it
};

// The corpus of one processor, built on first use. Under ctest every test
// runs in a process of its own, so each test builds only the processors it
// looks at; in one process they are built once.
struct ArchCorpus
{
    QList<BuiltScript> scripts;
    // When this is not empty, the scripts may be listed although their objects, documents or views
    // are missing.
    QStringList failures;
};

// Compiles all scripts, dumps all objects in one run, then hands each part of the dump to its
// script. Each stage needs the complete result of the one before, so a failure returns early with
// the reasons in failures.
ArchCorpus buildCorpus(const QString& arch, const QString& root)
{
    ArchCorpus corpus;
    const QString project = root + QLatin1Char('/') + arch;
    QDir().mkpath(project);
    QList<Job> compiles;
    // Jobs and scripts are appended in step, so the same index finds both when failures are
    // reported.
    for (const CorpusScript& script : nativeCorpusScripts()) {
        BuiltScript built;
        built.script = script;
        built.arch = arch;
        built.object = project + QLatin1Char('/') + script.name + QStringLiteral(".o");
        // Where the compiler is expected to put the documents below the project folder; ".yaml"
        // and ".ubjson" are added by the readers.
        built.documentBase = project + QStringLiteral("/scripts/DOF/DOF_") + script.name;
        QStringList arguments{QStringLiteral("native"),  script.path, QStringLiteral("--arch"),        arch,
                              QStringLiteral("--project"), project,   QStringLiteral("--keep-object"), built.object};
        if (!script.typeTree.isEmpty())
            arguments << QStringLiteral("--type-tree") << script.typeTree;
        compiles.append(Job(QStringLiteral(SCRIPTFE_PATH), arguments, built.object + QStringLiteral(".out")));
        corpus.scripts.append(built);
    }
    runJobs(compiles);
    // Collects all failed scripts before giving up, so one run names them all. Both output streams
    // are included.
    for (int i = 0; i < compiles.size(); ++i) {
        if (compiles[i].exitCode != 0)
            corpus.failures << arch + QLatin1Char(' ') + corpus.scripts[i].script.name + QStringLiteral(": ")
                    + QString::fromUtf8(compiles[i].errors) + QString::fromUtf8(readTestFile(compiles[i].output));
    }
    if (!corpus.failures.isEmpty())
        return corpus;

    // One llvm-readobj-14 run for all objects; "File: PATH" starts each part.
    QStringList arguments{QStringLiteral("--sections"), QStringLiteral("--section-data"), QStringLiteral("--relocations"),
                          QStringLiteral("--symbols"), QStringLiteral("--expand-relocs")};
    for (const BuiltScript& built : qAsConst(corpus.scripts))
        arguments << built.object;
    QList<Job> reads{Job(QStringLiteral("llvm-readobj-14"), arguments, project + QStringLiteral(".readobj"))};
    runJobs(reads);
    if (reads.first().exitCode != 0) {
        corpus.failures << QStringLiteral("llvm-readobj-14: ") + QString::fromUtf8(reads.first().errors);
        return corpus;
    }
    const QByteArray text = readTestFile(reads.first().output);
    QList<int> starts;
    // The first hit is the "F" itself, later ones the newline before it. A newline at 120 gives a
    // start of 121, while the search goes on from 121. Requiring the newline keeps "File: " inside
    // a line from starting a new part.
    for (int at = text.indexOf("File: "); at >= 0; at = text.indexOf("\nFile: ", at + 1))
        starts << (text.at(at) == '\n' ? at + 1 : at);
    for (int i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts.at(i + 1) : text.size();
        const QByteArray part = text.mid(starts.at(i), end - starts.at(i));
        // "File: " is six characters long; the path runs from there to the end of the line.
        const QString file = QString::fromUtf8(part.mid(6, part.indexOf('\n') - 6)).trimmed();
        for (BuiltScript& built : corpus.scripts) {
            // Parts are matched by path, so the order in which the tool prints them does not
            // matter.
            if (built.object == file)
                built.view = viewOf(parseReadobj(part));
        }
    }
    for (const BuiltScript& built : qAsConst(corpus.scripts)) {
        // A view without sections means that no part of the dump matched the object, or that the
        // part could not be read.
        if (built.view.sections.isEmpty())
            corpus.failures << built.object + QStringLiteral(": not in llvm-readobj-14's output");
    }
    return corpus;
}

class DofCorpus : public ::testing::Test
{
protected:
    // Runs after each of the two suites based on this fixture, so a second suite in the same
    // process builds its corpora anew. The corpora go first because their paths lead into the
    // directory.
    static void TearDownTestSuite()
    {
        s_corpora.clear();
        s_dir.reset();
    }

    void SetUp() override
    {
        const QString missing =
            missingDofTools({QStringLiteral("llvm-readobj-14"), QStringLiteral("llvm-objcopy-14")});
        // Skipping in SetUp keeps the test body from running, so nothing is compiled when a tool
        // is missing.
        if (!missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
    }

    // The processor's built corpus; the test fails when it could not be built.
    static const QList<BuiltScript>& corpus(const QString& arch)
    {
        if (!s_dir)
            s_dir = std::make_unique<QTemporaryDir>();
        // A corpus that failed is stored as well, so a later call reports the same failures
        // without building again.
        if (!s_corpora.contains(arch))
            s_corpora.insert(arch, buildCorpus(arch, s_dir->path()));
        // The reference stays valid when another processor is inserted, since QMap does not move
        // its nodes. The arm against stm32mp1 test holds two of them at once.
        const ArchCorpus& built = s_corpora[arch];
        // EXPECT does not leave the function, so the scripts are returned even after a failure;
        // callers can check HasFailure().
        EXPECT_TRUE(built.failures.isEmpty()) << built.failures.join('\n').toStdString();
        // Guards against a corpus that is empty or nearly so, over which the loops in the tests
        // would pass without checking much.
        EXPECT_GT(built.scripts.size(), 20);
        return built.scripts;
    }

    static std::unique_ptr<QTemporaryDir> s_dir;
    static QMap<QString, ArchCorpus> s_corpora;
};

std::unique_ptr<QTemporaryDir> DofCorpus::s_dir;
QMap<QString, ArchCorpus> DofCorpus::s_corpora;

ExtQVariant loadYaml(const QString& base)
{
    ExtQVariant doc;
    // ASSERT needs a void function, so a failed load is recorded and the document returned as it
    // is.
    EXPECT_TRUE(doc.load(base + QStringLiteral(".yaml"))) << base.toStdString();
    return doc;
}

QString programName(const QString& scriptPath)
{
    // Takes the first line that begins with PROGRAM in capitals: "PROGRAM Pump" gives "pump". A
    // script without one gives an empty string.
    static const QRegularExpression program(QStringLiteral("^\\s*PROGRAM\\s+(\\w+)"),
                                            QRegularExpression::MultilineOption);
    return program.match(QString::fromUtf8(readTestFile(scriptPath))).captured(1).toLower();
}

// Checks the parts the object cannot tell, the main function and the "external" keys, by
// themselves, then compares the rest of "main" with expectedMain.
void expectDocumentMatchesObject(const BuiltScript& built)
{
    const ObjectView& view = built.view;
    ASSERT_GT(view.sections.size(), 3);
    const ExtQVariant doc = loadYaml(built.documentBase);
    EXPECT_EQ(doc.keyOrder, (QStringList{"main", "symbols", "LibDependense", "CompileTime"}));

    // A copy, because two members are taken out below while doc is read again at the end.
    ExtQVariant actual = doc.value(QStringLiteral("main"));
    const QString mainFunc = actual.value(QStringLiteral("MainFunc")).scalarText();
    EXPECT_EQ(mainFunc, programName(built.script.path));
    EXPECT_EQ(actual.value(QStringLiteral("external")).keyOrder, (QStringList{"tags", "mess", "pkg", "RootVars"}));
    // MainFunc and external stand between the symbol lists and the indices.
    const QStringList order = actual.keyOrder;
    EXPECT_EQ(order.indexOf(QStringLiteral("MainFunc")) + 1, order.indexOf(QStringLiteral("external")));
    EXPECT_EQ(order.indexOf(QStringLiteral("external")) + 1, order.indexOf(QStringLiteral("CodeSegmentIndex")));
    for (const char* key : {"MainFunc", "external"}) {
        // expectedMain has neither member. Both the map and the key order must lose them, since
        // compareTree compares keyOrder as a whole.
        actual.memberMap.remove(QLatin1String(key));
        actual.keyOrder.removeAll(QLatin1String(key));
    }
    QStringList differences;
    compareTree(expectedMain(view), actual, QStringLiteral("main"), differences);
    EXPECT_TRUE(differences.isEmpty()) << differences.join('\n').toStdString();

    // A program's main body is one of the functions it exports.
    bool exported = false;
    for (const ExtQVariant& e : doc.value(QStringLiteral("main")).value(QStringLiteral("External")).itemList)
        exported = exported
            || (e.value(QStringLiteral("ident")).scalarText() == mainFunc
                && e.value(QStringLiteral("type")).scalarText() == QLatin1String("2"));
    EXPECT_TRUE(exported) << mainFunc.toStdString();
}

// Relocation types of the corpus with their class and count; every one is
// classified (or a NONE) and none needs a GOT or thread-local storage.
void expectRelocationTypesClassified(const QString& arch, const QList<BuiltScript>& scripts)
{
    // Counts all relocations, including those for sections the document does not place, so it
    // covers more than expectedMain does.
    QMap<QString, int> counts;
    QString elfArch;
    for (const BuiltScript& built : scripts) {
        elfArch = built.view.arch;
        for (const ObjRelocation& r : built.view.relocations)
            ++counts[r.typeName];
    }
    QStringList listed;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const char kind = relocationClass(elfArch, it.key());
        listed << QStringLiteral("%1 %2 %3").arg(it.key()).arg(QLatin1Char(kind)).arg(it.value());
        EXPECT_TRUE(kind != '-' || it.key().endsWith(QLatin1String("_NONE"))) << it.key().toStdString();
        EXPECT_FALSE(it.key().contains(QLatin1String("GOT")) || it.key().contains(QLatin1String("TLS")))
            << it.key().toStdString();
    }
    ::testing::Test::RecordProperty("relocation_types", listed.join(QStringLiteral(", ")).toStdString());
    std::printf("%s relocation types (class, count): %s\n", arch.toUtf8().constData(),
                listed.join(QStringLiteral(", ")).toUtf8().constData());
    // An object set without relocations would pass the loop above unchecked.
    EXPECT_FALSE(counts.isEmpty());
}

// The section bytes read from llvm-readobj's hex dump are the ones
// llvm-objcopy-14 extracts.
void expectReadobjBytesAreObjcopys(const BuiltScript& built)
{
    QTemporaryDir out;
    for (const ObjSection& s : built.view.sections) {
        // Limited to allocated sections with contents; .bss has no bytes to extract.
        if (!withContents(s) || !(s.flags & kAlloc))
            continue;
        // Named by section index, so that each dump has a file of its own. The object is copied to
        // copy.o because llvm-objcopy given a single file name would rewrite the object the later
        // checks still read.
        const QString file = out.filePath(QStringLiteral("%1.bin").arg(s.index));
        // --dump-section: "-O binary --only-section" refuses ARM's .text,
        // which .ARM.exidx refers to.
        const ProcessOutcome copied = runProcess(
            QStringLiteral("llvm-objcopy-14"),
            {QStringLiteral("--dump-section"), s.name + QLatin1Char('=') + file, built.object,
             out.filePath(QStringLiteral("copy.o"))});
        ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(readTestFile(file).toHex().toStdString(), built.view.bytes.value(s.index).toHex().toStdString())
            << s.name.toStdString();
    }
}

class DofCorpusArchTest : public DofCorpus, public ::testing::WithParamInterface<std::string>
{
};

// Per processor, so that ctest builds each corpus once: the documents
// against the objects, the relocation types, both copies in Python and
// the compile-time loader on every document.
TEST_P(DofCorpusArchTest, DocumentsMatchObjectsAndLoad)
{
    const QString arch = QString::fromStdString(GetParam());
    const QList<BuiltScript>& scripts = corpus(arch);
    // corpus() only records its failures, so without this return the checks below would run on
    // missing views and documents.
    if (HasFailure())
        return;
    {
        SCOPED_TRACE("llvm-objcopy-14 bytes");
        expectReadobjBytesAreObjcopys(scripts.first());
    }
    for (const BuiltScript& built : scripts) {
        SCOPED_TRACE(built.object.toStdString());
        expectDocumentMatchesObject(built);
    }
    {
        SCOPED_TRACE("relocation types");
        expectRelocationTypesClassified(arch, scripts);
    }
    QStringList bases;
    for (const BuiltScript& built : scripts)
        bases << built.documentBase;
    // One Python process handles all documents of the processor.
    const QString problems = compareDofCopies(bases);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    for (const BuiltScript& built : scripts) {
        SCOPED_TRACE(built.documentBase.toStdString());
        // The loader gets the folder and the bare script name, without the "DOF_" that
        // documentBase contains.
        const QByteArray folder = QFile::encodeName(QFileInfo(built.documentBase).absolutePath());
        const QByteArray name = built.script.name.toUtf8();
        SymbolTable checkTable;
        DOFLoaderCompileTime checker(&checkTable);
        ExtQVariant externals;
        EXPECT_TRUE(checker.checkDependencies(externals, folder, name));
        EXPECT_TRUE(checker.hasMainFunction);
        // A fresh table, so that load() cannot profit from anything the dependency check left in
        // the first one.
        SymbolTable table;
        DOFLoaderCompileTime loader(&table);
        QByteArray errors;
        EXPECT_TRUE(loader.load(folder, name, errors)) << errors.constData();
    }
}

// The processor name becomes the end of the test name. GoogleTest allows only letters, digits and
// underscores there, so an entry added to kArches has to keep to them.
INSTANTIATE_TEST_SUITE_P(Processors, DofCorpusArchTest,
                         ::testing::ValuesIn(std::vector<std::string>(std::begin(kArches), std::end(kArches))),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(DofCorpus, ArmAndStm32mp1GiveEqualDocuments)
{
    const QList<BuiltScript>& arm = corpus(QStringLiteral("arm"));
    const QList<BuiltScript>& stm = corpus(QStringLiteral("stm32mp1"));
    // Scripts are paired by position, which works because both lists come from
    // nativeCorpusScripts(); a size mismatch would make stm[i] run past the end.
    ASSERT_EQ(arm.size(), stm.size());
    for (int i = 0; i < arm.size(); ++i) {
        ExtQVariant a = loadYaml(arm[i].documentBase);
        ExtQVariant b = loadYaml(stm[i].documentBase);
        // The two builds run at different times, so this member is removed from the map and the
        // key order of both before they are compared.
        for (ExtQVariant* doc : {&a, &b}) {
            doc->memberMap.remove(QStringLiteral("CompileTime"));
            doc->keyOrder.removeAll(QStringLiteral("CompileTime"));
        }
        EXPECT_TRUE(a == b) << arm[i].script.name.toStdString();
        EXPECT_EQ(readTestFile(arm[i].object), readTestFile(stm[i].object)) << arm[i].script.name.toStdString();
    }
}

} // namespace
