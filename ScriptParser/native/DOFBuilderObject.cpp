// The object file side of the module builder: sections, symbols and
// relocations copied out of LLVM's object reader, with the account of them on
// the standard output and the debug log.
//
// The object comes from outside the process: every field LLVM would trust
// (relocation entry sizes, symbol table links) is checked through the
// ELFFile calls that report errors before anything else touches it, so a
// damaged file ends as a failure text instead of a fatal LLVM error.

#include "native/DOFBuilderInternal.h"

#include "native/CodeGeneratorLLVM.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <llvm/BinaryFormat/ELF.h>
#include <llvm/Object/Binary.h>
#include <llvm/Object/ELFObjectFile.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>
#include <memory>

namespace {

using llvm::object::SymbolRef;

// Reads an object file into DofObjectContents and sorts relocation types into classes.
// readDofObject() loads the file into memory, lets LLVM recognise it and passes an ELF object to
// an ElfReader of matching width and byte order; other formats go to readOtherObject(). The reader
// walks the sections first, because the relocation steps look up names and kept sections recorded
// there; relocations are appended last, once everything has been read without error. A failure
// travels up as a text, empty meaning success, and may leave the contents half filled. What is
// kept is copied, so nothing refers to the file buffer afterwards.
QString errorText(llvm::Error error)
{
    return QString::fromStdString(llvm::toString(std::move(error)));
}

// Makes a deep copy, needed because a StringRef points into the buffer that dies with
// readDofObject().
QByteArray bytesOf(llvm::StringRef text)
{
    return QByteArray(text.data(), int(text.size()));
}

QString damaged(const QByteArray& objectFile, const QString& reason)
{
    return CodeGeneratorLLVM::trText("Damaged object file ") + QFile::decodeName(objectFile)
        + QStringLiteral(": ") + reason;
}

// The text starts with "SF_None" whatever the flags, and the set ones follow in table order:
// global and exported gives "SF_None|SF_Global|SF_Exported".
QByteArray flagText(uint32_t flags)
{
    static const struct {
        uint32_t flag;
        const char* name;
    } kFlags[] = {
        {SymbolRef::SF_Undefined, "|SF_Undefined"},   {SymbolRef::SF_Global, "|SF_Global"},
        {SymbolRef::SF_Weak, "|SF_Weak"},             {SymbolRef::SF_Absolute, "|SF_Absolute"},
        {SymbolRef::SF_Common, "|SF_Common"},         {SymbolRef::SF_Indirect, "|SF_Indirect"},
        {SymbolRef::SF_Exported, "|SF_Exported"},     {SymbolRef::SF_FormatSpecific, "|SF_FormatSpecific"},
        {SymbolRef::SF_Thumb, "|SF_Thumb"},           {SymbolRef::SF_Hidden, "|SF_Hidden"},
        {SymbolRef::SF_Const, "|SF_Const"},           {SymbolRef::SF_Executable, "|SF_Executable"},
    };
    QByteArray text("SF_None");
    for (const auto& f : kFlags) {
        if (flags & f.flag)
            text += f.name;
    }
    return text;
}

// One relocation section, checked, with the records it gives.
struct RelocationSection
{
    int index = 0;
    QByteArray name;
    QByteArray patchedName;
    // Stays -1 when sh_info names no valid header; isPlaced() then refuses the section's records.
    int patchedIndex = -1;
    quint64 address = 0;
    quint64 size = 0;
    // This and the four vectors below run in step: entry i of each belongs to record i.
    // readEntries() appends to all five after the symbol was read without error.
    QVector<RelocationRecord> records;
    QVector<QByteArray> accountLines; // "TYPE SYMBOL"
    QVector<quint32> symbolFlags;
    QVector<quint32> symbolElfTypes;
    QVector<QByteArray> symbolSectionNames;
};

bool isExecutable(quint64 flags)
{
    return flags & llvm::ELF::SHF_EXECINSTR;
}

// Allocated or writable program data.
bool isProgramData(quint32 type, quint64 flags)
{
    // Code sections normally pass too, as SHF_ALLOC is set on them, so callers that want data test
    // isExecutable() as well. Sections with neither flag, such as debug information, do not pass.
    return type == llvm::ELF::SHT_PROGBITS && (flags & (llvm::ELF::SHF_ALLOC | llvm::ELF::SHF_WRITE));
}

// Reads one ELF object of a given width and byte order. It serves a single read(), which appends
// to m_names and the contents, and the object, held by reference, has to stay alive meanwhile.
template <class ELFT>
class ElfReader
{
public:
    using Shdr = typename ELFT::Shdr;
    using Sym = typename ELFT::Sym;

    ElfReader(const llvm::object::ELFObjectFile<ELFT>& object, const QByteArray& fileName,
              DofObjectContents& contents)
        : m_object(object), m_file(object.getELFFile()), m_fileName(fileName), m_out(contents)
    {
    }

    QString read()
    {
        m_out.machine = m_file.getHeader().e_machine;
        auto sections = m_file.sections();
        if (!sections)
            return damaged(m_fileName, errorText(sections.takeError()));
        // Fills m_names and m_withContents, without which the symbols of the relocations below
        // would get no section.
        QString failure = walkSections(*sections);
        if (failure.isEmpty())
            failure = readRelocationSections(*sections);
        if (!failure.isEmpty())
            return failure;
        // In linked files the relocation listing is skipped, though their records still go through
        // appendRelocations() below.
        if (m_file.getHeader().e_type == llvm::ELF::ET_REL)
            writeRelocationAccount();
        failure = walkSymbols(*sections);
        if (!failure.isEmpty())
            return failure;
        // Cannot fail and runs last, so a damaged file leaves m_out.relocations as it was.
        appendRelocations(*sections);
        return QString();
    }

private:
    QString walkSections(typename ELFT::ShdrRange sections)
    {
        int number = 0;
        for (const Shdr& section : sections) {
            // Counted before any continue, so index is the header index even after skipped
            // sections; m_names gets its entry before the size test for the same reason.
            const int index = number++;
            auto name = m_file.getSectionName(section);
            if (!name)
                return damaged(m_fileName, errorText(name.takeError()));
            const QByteArray sectionName = bytesOf(*name);
            m_names.append(sectionName);
            if (section.sh_size == 0)
                continue;
            qCDebug(lcDofBuilder).noquote().nospace()
                << "section " << sectionName << " type section=" << section.sh_type << " sectionNum=" << index;
            llvm::outs() << "Contents of section " << *name << ":\n";
            // Such a section occupies no bytes in the file, so there are none to copy. It stays
            // out of m_withContents, and relocation symbols in it get section -1. Address 0 and
            // size 16 print as "[0000, 0010)".
            if (section.sh_type == llvm::ELF::SHT_NOBITS) {
                const unsigned long long start = section.sh_addr;
                llvm::outs() << llvm::format("<skipping contents of bss section at [%04llx, %04llx)>\n", start,
                                             start + section.sh_size);
                continue;
            }
            auto contents = m_file.getSectionContents(section);
            if (!contents)
                return damaged(m_fileName, errorText(contents.takeError()));
            // Copied out of the buffer; sectionNumbers keeps the later of two sections with one
            // name, while m_withContents holds both indices.
            const QByteArray bytes(reinterpret_cast<const char*>(contents->data()), int(contents->size()));
            m_out.sectionNumbers.insert(sectionName, index);
            m_withContents.insert(index);
            const bool executable = isExecutable(section.sh_flags);
            const bool data = isProgramData(section.sh_type, section.sh_flags);
            if (executable) {
                m_out.code += bytes;
                m_out.codeSegmentIndex = index;
            }
            // The name has to match exactly: ".rodata.str1.1" is stored as a data section but does
            // not set the index.
            if (data && sectionName == ".rodata")
                m_out.rodataSegmentIndex = index;
            // Executable bytes are already in code, so a section never lands in both places.
            if (data && !executable)
                m_out.dataSections.insert(index, bytes);
        }
        return QString();
    }

    template <class Entry>
    QString readEntries(const Shdr& section, llvm::ArrayRef<Entry> entries, RelocationSection& into)
    {
        // Little-endian 64-bit MIPS packs symbol and type differently into r_info, so both getters
        // need to be told.
        const bool mips64 = m_file.isMips64EL();
        for (const Entry& entry : entries) {
            RelocationRecord record;
            record.offset = entry.r_offset;
            record.type = entry.getType(mips64);
            record.typeName = bytesOf(m_file.getRelocationTypeName(uint32_t(record.type)));
            // For entries without an addend field this line is not compiled; their addend stays 0
            // here, and ELF keeps it in the bytes being patched.
            if constexpr (std::is_same<Entry, typename ELFT::Rela>::value)
                record.addend = entry.r_addend;
            record.relocationSectionName = into.name;
            quint32 flags = 0;
            quint32 elfType = 0;
            QByteArray sectionName;
            const uint32_t symbolIndex = entry.getSymbol(mips64);
            // Index 0 means no symbol: the record then keeps its empty name and section -1, and
            // the vectors still get an entry.
            if (symbolIndex != 0) {
                llvm::object::DataRefImpl ref;
                // LLVM addresses an ELF symbol by the table's header index and the position in it,
                // so this reaches the very table the relocation section links to.
                ref.d.a = section.sh_link;
                ref.d.b = symbolIndex;
                const QString failure =
                    describeSymbol(SymbolRef(ref, &m_object), record, flags, elfType, sectionName);
                if (!failure.isEmpty())
                    return failure;
            }
            into.accountLines.append(record.typeName + ' ' + record.symbolName);
            into.symbolFlags.append(flags);
            into.symbolElfTypes.append(elfType);
            into.symbolSectionNames.append(sectionName);
            into.records.append(record);
        }
        return QString();
    }

    // Name, kind and section of a relocation's symbol.
    QString describeSymbol(const SymbolRef& symbol, RelocationRecord& record, quint32& flags, quint32& elfType,
                           QByteArray& sectionName)
    {
        // Comes before the other questions: it reports a bad index as an error, and the accessors
        // below work on the same entry.
        auto raw = m_object.getSymbol(symbol.getRawDataRefImpl());
        if (!raw)
            return damaged(m_fileName, errorText(raw.takeError()));
        elfType = (*raw)->getType();
        auto symbolFlags = symbol.getFlags();
        if (!symbolFlags)
            return damaged(m_fileName, errorText(symbolFlags.takeError()));
        flags = *symbolFlags;
        auto kind = symbol.getType();
        if (!kind)
            return damaged(m_fileName, errorText(kind.takeError()));
        record.symbolKind = qint32(*kind);
        // Section symbols go by no name: LLVM would give the section's.
        if (elfType != llvm::ELF::STT_SECTION) {
            auto name = symbol.getName();
            if (!name)
                return damaged(m_fileName, errorText(name.takeError()));
            record.symbolName = bytesOf(*name);
        }
        auto section = symbol.getSection();
        if (!section)
            return damaged(m_fileName, errorText(section.takeError()));
        // Undefined and absolute symbols have no section and keep -1. A symbol in a section whose
        // bytes were not kept, for example .bss, also gets -1, though sectionName still holds the
        // name for the log.
        if (*section != m_object.section_end()) {
            const int index = int((*section)->getIndex());
            sectionName = m_names.value(index);
            record.symbolSection = m_withContents.contains(index) ? index : -1;
        }
        return QString();
    }

    QString readRelocationSections(typename ELFT::ShdrRange sections)
    {
        for (const Shdr& section : sections) {
            if (section.sh_type != llvm::ELF::SHT_REL && section.sh_type != llvm::ELF::SHT_RELA)
                continue;
            RelocationSection into;
            const int index = int(&section - sections.begin());
            into.index = index;
            into.name = m_names.value(index);
            into.address = section.sh_addr;
            into.size = section.sh_size;
            // sh_info names the section to be patched. A bad value is tolerated here, but the
            // error still has to be consumed: an llvm::Error destroyed unhandled ends the program
            // in builds that check for it.
            auto patched = m_file.getSection(section.sh_info);
            if (patched) {
                into.patchedIndex = int(*patched - sections.begin());
                into.patchedName = m_names.value(into.patchedIndex);
            } else
                llvm::consumeError(patched.takeError());
            // Unlike sh_info, a bad link ends the read, since readEntries() would look up symbols
            // through it. Link 0 leads to the null header, which fails the type test below.
            auto table = m_file.getSection(section.sh_link);
            if (!table)
                return damaged(m_fileName, errorText(table.takeError()));
            if ((*table)->sh_type != llvm::ELF::SHT_SYMTAB)
                return damaged(m_fileName, QStringLiteral("relocation section ") + QString::fromUtf8(into.name)
                                               + QStringLiteral(" has no symbol table"));
            QString failure;
            if (section.sh_type == llvm::ELF::SHT_REL) {
                auto entries = m_file.rels(section);
                if (!entries)
                    return damaged(m_fileName, errorText(entries.takeError()));
                failure = readEntries(section, *entries, into);
            } else {
                auto entries = m_file.relas(section);
                if (!entries)
                    return damaged(m_fileName, errorText(entries.takeError()));
                failure = readEntries(section, *entries, into);
            }
            if (!failure.isEmpty())
                return failure;
            // Appended in ascending header order, which appendRelocations() relies on.
            m_relocationSections.append(into);
        }
        return QString();
    }

    void writeRelocationAccount() const
    {
        for (const RelocationSection& section : m_relocationSections) {
            if (section.records.isEmpty())
                continue;
            qCDebug(lcDofBuilder).noquote().nospace() << "RELOCATION RECORDS FOR [" << section.name << "]:";
            for (const QByteArray& line : section.accountLines)
                qCDebug(lcDofBuilder).noquote() << line;
        }
    }

    // insert() replaces, so of two symbols with one name the later stays; the section symbols, all
    // named "", share one entry per map.
    void enter(QMap<QByteArray, DofSymbol>& map, const DofSymbol& symbol) { map.insert(symbol.name, symbol); }

    QString walkSymbols(typename ELFT::ShdrRange sections)
    {
        const Shdr* table = nullptr;
        for (const Shdr& section : sections) {
            if (section.sh_type == llvm::ELF::SHT_SYMTAB) {
                table = &section;
                break;
            }
        }
        // An object without a symbol table is no failure; the four symbol maps stay empty.
        if (!table)
            return QString();
        auto entries = m_file.symbols(table);
        if (!entries)
            return damaged(m_fileName, errorText(entries.takeError()));
        if (entries->empty())
            return QString();
        // The null symbol: LLVM's walk starts after it, the document keeps
        // it as the first undefined one.
        const Sym& null = entries->front();
        // The empty name is given as "" and not as a null array, the same key and text the section
        // symbols use.
        DofSymbol first{QByteArray(""), null.getType(), 0};
        enter(m_out.undefined, first);
        qCDebug(lcDofBuilder).noquote().nospace() << "symbol Ident= addr=0 value=0 flags=SF_None|SF_Undefined";

        for (const SymbolRef& symbol : m_object.symbols()) {
            auto raw = m_object.getSymbol(symbol.getRawDataRefImpl());
            if (!raw)
                return damaged(m_fileName, errorText(raw.takeError()));
            auto flags = symbol.getFlags();
            if (!flags)
                return damaged(m_fileName, errorText(flags.takeError()));
            auto value = symbol.getValue();
            if (!value)
                return damaged(m_fileName, errorText(value.takeError()));
            auto address = symbol.getAddress();
            if (!address)
                return damaged(m_fileName, errorText(address.takeError()));
            DofSymbol entry;
            entry.elfType = (*raw)->getType();
            entry.value = *value;
            if (entry.elfType != llvm::ELF::STT_SECTION) {
                auto name = symbol.getName();
                if (!name)
                    return damaged(m_fileName, errorText(name.takeError()));
                entry.name = bytesOf(*name);
            } else {
                entry.name = QByteArray("");
            }
            // The tests are independent: a symbol that is weak and exported enters both maps. The
            // plain map takes symbols with no flag at all, hence the equality; a symbol with other
            // flags alone, such as SF_Hidden, enters none.
            if (*flags & SymbolRef::SF_Undefined)
                enter(m_out.undefined, entry);
            if (*flags & SymbolRef::SF_Weak)
                enter(m_out.weak, entry);
            if (*flags & SymbolRef::SF_Exported)
                enter(m_out.exported, entry);
            if (*flags == SymbolRef::SF_None)
                enter(m_out.plain, entry);
            qCDebug(lcDofBuilder).noquote().nospace() << "symbol Ident=" << entry.name << " addr=" << *address
                                                      << " value=" << entry.value << " flags=" << flagText(*flags);
        }
        return QString();
    }

    // True when the section's bytes are in the document, either in code or in dataSections. An
    // index of -1, from an unusable sh_info, gives false, and the range test keeps the array
    // access within bounds.
    bool isPlaced(typename ELFT::ShdrRange sections, int index) const
    {
        if (index < 0 || index >= int(sections.size()) || !m_withContents.contains(index))
            return false;
        return isExecutable(sections[size_t(index)].sh_flags) || m_out.dataSections.contains(index);
    }

    // The per-section account, and the records in section order.
    void appendRelocations(typename ELFT::ShdrRange sections)
    {
        // next moves forward once per match, so the two ascending sequences are merged in one
        // pass: with relocation sections 3 and 5, it waits at 0 until index 3, then at 1 until
        // index 5.
        int next = 0;
        for (int index = 0; index < int(sections.size()); ++index) {
            const Shdr& header = sections[size_t(index)];
            const RelocationSection* section = nullptr;
            if (next < m_relocationSections.size() && m_relocationSections.at(next).index == index)
                section = &m_relocationSections.at(next++);
            qCDebug(lcDofBuilder).noquote().nospace()
                << "section Ident=" << m_names.value(index)
                << " RelocSectName=" << (section ? section->patchedName : QByteArray())
                << " isData=" << int(isProgramData(header.sh_type, header.sh_flags) && !isExecutable(header.sh_flags))
                << " isText=" << int(isExecutable(header.sh_flags)) << " addres Sect=" << quint64(header.sh_addr)
                << " sizeSect=" << quint64(header.sh_size);
            if (!section)
                continue;
            // The loader patches only what the document places: the code and
            // the data sections. Others (ARM's unwinding index) are left out.
            if (!isPlaced(sections, section->patchedIndex))
                continue;
            for (int i = 0; i < section->records.size(); ++i) {
                const RelocationRecord& r = section->records.at(i);
                const quint32 f = section->symbolFlags.at(i);
                auto bit = [f](uint32_t flag) { return (f & flag) ? 1 : 0; };
                qCDebug(lcDofBuilder).noquote().nospace()
                    << "relocation typeStr=" << r.typeName << " type=" << r.type
                    << " typeElf=" << section->symbolElfTypes.at(i) << " ident=" << r.symbolName
                    << " offset=" << r.offset << " addend" << r.addend << " type=" << r.symbolKind
                    << " isUndefined=" << bit(SymbolRef::SF_Undefined) << " isGlobal=" << bit(SymbolRef::SF_Global)
                    << " isWeak=" << bit(SymbolRef::SF_Weak) << " isAbsolute=" << bit(SymbolRef::SF_Absolute)
                    << " isCommon" << bit(SymbolRef::SF_Common) << " isIndirect=" << bit(SymbolRef::SF_Indirect)
                    << " isExported=" << bit(SymbolRef::SF_Exported)
                    << " isFormatSpecific=" << bit(SymbolRef::SF_FormatSpecific)
                    << " isThumb=" << bit(SymbolRef::SF_Thumb) << " isHidden=" << bit(SymbolRef::SF_Hidden)
                    << " isConst=" << bit(SymbolRef::SF_Const) << " isExecutable=" << bit(SymbolRef::SF_Executable)
                    << " symSectName" << section->symbolSectionNames.at(i);
                // Records of one section keep their order in the file; those of a section refused
                // by isPlaced() above were still checked while being read.
                m_out.relocations.append(r);
            }
        }
    }

    const llvm::object::ELFObjectFile<ELFT>& m_object;
    const llvm::object::ELFFile<ELFT>& m_file;
    QByteArray m_fileName;
    DofObjectContents& m_out;
    QVector<QByteArray> m_names; // by header index
    // Header indices of the sections whose bytes were read; empty and uninitialised ones are
    // missing.
    QSet<int> m_withContents;
    QVector<RelocationSection> m_relocationSections;
};

// Objects of other formats: section bytes only, numbered from 1.
QString readOtherObject(const llvm::object::ObjectFile& object, const QByteArray& fileName, DofObjectContents& out)
{
    qint32 number = 0;
    for (const llvm::object::SectionRef& section : object.sections()) {
        // The number goes up for skipped sections too, so gaps show where one was empty or
        // uninitialised.
        const qint32 index = ++number;
        auto name = section.getName();
        if (!name)
            return damaged(fileName, errorText(name.takeError()));
        if (section.getSize() == 0)
            continue;
        qCDebug(lcDofBuilder).noquote().nospace()
            << "section " << bytesOf(*name) << " type section=0 sectionNum=" << index;
        llvm::outs() << "Contents of section " << *name << ":\n";
        if (section.isBSS()) {
            const unsigned long long start = section.getAddress();
            llvm::outs() << llvm::format("<skipping contents of bss section at [%04llx, %04llx)>\n", start,
                                         start + section.getSize());
            continue;
        }
        auto contents = section.getContents();
        if (!contents)
            return damaged(fileName, errorText(contents.takeError()));
        const QByteArray bytes = bytesOf(*contents);
        // Text takes precedence over data, and a section that is neither is logged but not kept.
        // The segment indices stay at -1 and machine at 0, and no symbols or relocations are read
        // for such an object.
        if (section.isText())
            out.code += bytes;
        else if (section.isData())
            out.dataSections.insert(index, bytes);
    }
    return QString();
}

} // namespace

// Loads, recognises and reads the file in that order. contents is expected fresh from the caller,
// because the readers append to it.
QString readDofObject(const QByteArray& objectFile, DofObjectContents& contents)
{
    const QString path = QFile::decodeName(objectFile);
    QFile file(path);
    // Only a plain file: a pipe or a device could block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = !info.exists() ? QStringLiteral("No such file")
            : !info.isFile()                  ? QStringLiteral("Not a plain file")
                                              : file.errorString();
        llvm::outs() << "': " << reason.toStdString() << "\n";
        return CodeGeneratorLLVM::trText("Cannot read the object file ") + path + QStringLiteral(": ") + reason;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so a short read shows up only through
    // error().
    if (file.error() != QFileDevice::NoError) {
        llvm::outs() << "': " << file.errorString().toStdString() << "\n";
        return CodeGeneratorLLVM::trText("Cannot read the object file ") + path + QStringLiteral(": ")
            + file.errorString();
    }
    // LLVM's reader wants the buffer aligned for the headers.
    std::unique_ptr<llvm::WritableMemoryBuffer> buffer =
        llvm::WritableMemoryBuffer::getNewUninitMemBuffer(size_t(bytes.size()), objectFile.constData());
    if (!buffer)
        return CodeGeneratorLLVM::trText("Cannot read the object file ") + path;
    if (!bytes.isEmpty())
        std::memcpy(buffer->getBufferStart(), bytes.constData(), size_t(bytes.size()));

    // The binary refers to the buffer without owning it; buffer is declared first and so is
    // destroyed after it.
    auto binary = llvm::object::createBinary(buffer->getMemBufferRef());
    if (!binary) {
        const std::string reason = llvm::toString(binary.takeError());
        llvm::outs() << "': " << reason << "\n";
        return CodeGeneratorLLVM::trText("Cannot read the object file ") + path + QStringLiteral(": ")
            + QString::fromStdString(reason);
    }
    // createBinary() also accepts containers such as archives, which are no ObjectFile and are
    // refused here.
    const auto* object = llvm::dyn_cast<llvm::object::ObjectFile>(binary->get());
    if (!object)
        return CodeGeneratorLLVM::trText("Not an object file: ") + path;

    // Width and byte order are template parameters in LLVM, so one of the four readers fits an ELF
    // object. The temporary reader lives to the end of the return statement, long enough for
    // read().
    if (const auto* elf = llvm::dyn_cast<llvm::object::ELF32LEObjectFile>(object))
        return ElfReader<llvm::object::ELF32LE>(*elf, objectFile, contents).read();
    if (const auto* elf = llvm::dyn_cast<llvm::object::ELF64LEObjectFile>(object))
        return ElfReader<llvm::object::ELF64LE>(*elf, objectFile, contents).read();
    if (const auto* elf = llvm::dyn_cast<llvm::object::ELF32BEObjectFile>(object))
        return ElfReader<llvm::object::ELF32BE>(*elf, objectFile, contents).read();
    if (const auto* elf = llvm::dyn_cast<llvm::object::ELF64BEObjectFile>(object))
        return ElfReader<llvm::object::ELF64BE>(*elf, objectFile, contents).read();
    return readOtherObject(*object, objectFile, contents);
}

// The same number means different things by processor: type 2 is R_X86_64_PC32 on x86-64, thus
// PcRelative, but R_ARM_ABS32 on ARM, thus Absolute. A type outside the inner lists leaves its
// switch and reaches the final Ignored, as does an unknown machine or 0.
DofRelocationClass classifyDofRelocation(quint16 machine, quint64 type)
{
    using namespace llvm::ELF;
    switch (machine) {
    case EM_386:
        switch (type) {
        case R_386_32:
            return DofRelocationClass::Absolute;
        case R_386_PC32:
        case R_386_PLT32:
            return DofRelocationClass::PcRelative;
        }
        break;
    case EM_X86_64:
        switch (type) {
        case R_X86_64_64:
        case R_X86_64_32:
        case R_X86_64_32S:
            return DofRelocationClass::Absolute;
        case R_X86_64_PC32:
        case R_X86_64_PLT32:
        case R_X86_64_PC64:
            return DofRelocationClass::PcRelative;
        }
        break;
    case EM_ARM:
        switch (type) {
        case R_ARM_ABS32:
            return DofRelocationClass::Absolute;
        case R_ARM_REL32:
        case R_ARM_CALL:
        case R_ARM_JUMP24:
        case R_ARM_PREL31:
            return DofRelocationClass::PcRelative;
        }
        break;
    case EM_AARCH64:
        switch (type) {
        case R_AARCH64_ABS64:
        case R_AARCH64_ABS32:
        // These take the low 12 bits of the target's address, for example 0x678 of 0x12345678,
        // which do not depend on where the instruction lies.
        case R_AARCH64_ADD_ABS_LO12_NC:
        case R_AARCH64_LDST8_ABS_LO12_NC:
        case R_AARCH64_LDST16_ABS_LO12_NC:
        case R_AARCH64_LDST32_ABS_LO12_NC:
        case R_AARCH64_LDST64_ABS_LO12_NC:
        case R_AARCH64_LDST128_ABS_LO12_NC:
            return DofRelocationClass::Absolute;
        case R_AARCH64_PREL32:
        case R_AARCH64_PREL64:
        case R_AARCH64_CALL26:
        case R_AARCH64_JUMP26:
        // The page distance depends on the instruction's own place, so it is PC-relative although
        // its partner, the low 12 bits, is absolute.
        case R_AARCH64_ADR_PREL_PG_HI21:
        case R_AARCH64_CONDBR19:
            return DofRelocationClass::PcRelative;
        }
        break;
    default:
        break;
    }
    return DofRelocationClass::Ignored;
}
