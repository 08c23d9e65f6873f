// The compiled module builder on objects made by yaml2obj (exact sections,
// symbols and relocations) and on scripts compiled by the native generator:
// the document, the standard output account, the relocation classes per
// processor, the failures, and the copies as other readers see them.

#include "DofDocuments.h"
#include "DocumentDump.h"
#include "ParseHelpers.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "semantics/DOFLoaderCompileTime.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Two executable sections, a PC-relative call to a defined and to an
// undefined symbol, an absolute relocation to a symbol in .bss, a
// PC-relative one to a section symbol, a NONE and a GOT relocation; local,
// weak, hidden and two "dup" symbols ("dvp" is renamed after yaml2obj,
// which refuses a repeated name).
const char kShapeObject[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - Name: .text
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC, SHF_EXECINSTR ]
    Content: "90e800000000e800000000c3"
  - Name: .rela.text
    Type: SHT_RELA
    Info: .text
    Relocations:
      - { Offset: 2, Symbol: second, Type: R_X86_64_PLT32, Addend: -4 }
      - { Offset: 7, Symbol: Runtime_Fn, Type: R_X86_64_PLT32, Addend: -4 }
      - { Offset: 0, Symbol: counter, Type: R_X86_64_64 }
      - { Offset: 0, Symbol: .rodata, Type: R_X86_64_PC32, Addend: 8 }
      - { Offset: 0, Type: R_X86_64_NONE }
      - { Offset: 3, Symbol: counter, Type: R_X86_64_GOTPCREL }
  - Name: .text.more
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC, SHF_EXECINSTR ]
    Content: "c3"
  - Name: .rodata
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC ]
    Content: "68656c6c6f00"
  - Name: .data
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC, SHF_WRITE ]
    Content: "2a000000"
  - Name: .bss
    Type: SHT_NOBITS
    Flags: [ SHF_ALLOC, SHF_WRITE ]
    Size: 8
  - Name: .comment
    Type: SHT_PROGBITS
    Content: "00"
Symbols:
  - { Name: .rodata, Type: STT_SECTION, Section: .rodata }
  - { Name: local_a, Section: .text, Value: 1 }
  - { Name: dup, Section: .data, Value: 0, Type: STT_OBJECT }
  - { Name: dvp, Section: .data, Value: 2, Type: STT_OBJECT }
  - { Name: first, Section: .text, Binding: STB_GLOBAL, Type: STT_FUNC }
  - { Name: second, Section: .text.more, Binding: STB_GLOBAL, Type: STT_FUNC }
  - { Name: counter, Section: .bss, Binding: STB_GLOBAL, Type: STT_OBJECT, Value: 4 }
  - { Name: Runtime_Fn, Binding: STB_GLOBAL }
  - { Name: soft, Section: .text, Binding: STB_WEAK, Value: 3 }
  - { Name: hidden_g, Section: .text, Binding: STB_GLOBAL, Other: [ STV_HIDDEN ] }
)";

// Section numbers: 1 .text, 2 .rela.text, 3 .text.more, 4 .rodata, 5 .data,
// 6 .bss, 7 .comment, then yaml2obj's .symtab, .strtab and .shstrtab.
const char kShapeDocument[] = R"(main:
  RelocationRel:
    - {ident: second, offset: 2, addend: 18446744073709551612, section: 3, type: R_X86_64_PLT32}
    -
      ident: Runtime_Fn
      DestSectionIdend: ".rela.text"
      offset: 7
      addend: 18446744073709551612
      section: 4294967295
      type: R_X86_64_PLT32
    -
      ident: ""
      DestSectionIdend: ".rela.text"
      offset: 0
      addend: 8
      section: 4
      type: R_X86_64_PC32
  RelocationAbs:
    -
      ident: counter
      DestSectionIdend: ".rela.text"
      offset: 0
      addend: 0
      section: 4294967295
      type: R_X86_64_64
  External:
    - {ident: Runtime_Fn, type: 0, offsetAddr: 0}
    - {ident: counter, type: 1, offsetAddr: 4}
    - {ident: first, type: 2, offsetAddr: 0}
    - {ident: second, type: 2, offsetAddr: 0}
    - {ident: soft, type: 0, offsetAddr: 3}
  SpecialSym:
    - {ident: dup, type: 1, offsetAddr: 2}
    - {ident: local_a, type: 0, offsetAddr: 1}
  Undefined:
    - {ident: "", type: 0, offsetAddr: 0}
    - {ident: Runtime_Fn, type: 0, offsetAddr: 0}
  WeakExternal:
    - {ident: soft, type: 0, offsetAddr: 3}
  external: {}
  CodeSegmentIndex: 3
  RodataSegmentIndex: 4
  code_segment: "x90e800000000e800000000c3c3"
  data_segment:
    - {sectNum: 4, data: x68656c6c6f00}
    - {sectNum: 5, data: x2a000000}
symbols: {classes: ~, function: ~}
LibDependense: ~
)";

// The expected order shows two passes: the section list comes first, then one RelocTable line for
// each of the six relocations in file order, with a type number of 4, 4, 1, 2, 0 and 9. An
// "!!!Undefined reloc" line follows the relocation it belongs to. The second one ends in a blank
// because the .rodata section symbol comes through with an empty name. The absolute relocation to
// counter gets no such line, although its section in the document is 4294967295.
const char kShapeOutput[] = "Contents of section .text:\n"
                            "Contents of section .rela.text:\n"
                            "Contents of section .text.more:\n"
                            "Contents of section .rodata:\n"
                            "Contents of section .data:\n"
                            "Contents of section .bss:\n"
                            "<skipping contents of bss section at [0000, 0008)>\n"
                            "Contents of section .comment:\n"
                            "Contents of section .symtab:\n"
                            "Contents of section .strtab:\n"
                            "Contents of section .shstrtab:\n"
                            "RelocTable type=4\n"
                            "RelocTable type=4\n"
                            "!!!Undefined reloc Runtime_Fn\n"
                            "RelocTable type=1\n"
                            "RelocTable type=2\n"
                            "!!!Undefined reloc \n"
                            "RelocTable type=0\n"
                            "RelocTable type=9\n";

// The YAML text without line-end blanks and carriage returns, and without
// the CompileTime line.
QString comparableYaml(const QByteArray& text)
{
    // Splitting at the line feed leaves a carriage return at the end of a line. It counts as a
    // space, so the trimming loop takes it off together with the blanks.
    QStringList lines;
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        // Lines that are empty after trimming are dropped. The prefix is tested at column 0, so
        // just the top-level CompileTime goes; an indented key of that name would stay and be
        // compared.
        if (!line.isEmpty() && !line.startsWith(QLatin1String("CompileTime:")))
            lines << line;
    }
    // The closing line feed is put back because the expected raw literal ends with one. Without it
    // the last line would never compare equal.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Takes the document by value, so the build result the caller holds keeps its compile time and can
// still be checked afterwards.
ExtQVariant withoutCompileTime(ExtQVariant document)
{
    // The key is held twice, in the map and in the list that keeps the order. Both have to lose
    // it, or the two parts of the document would disagree about its members.
    document.memberMap.remove(QStringLiteral("CompileTime"));
    document.keyOrder.removeAll(QStringLiteral("CompileTime"));
    return document;
}

// Fixture for the tests that start from a yaml2obj text. googletest makes a new fixture object for
// each test, so the folder, the objects and the project in it are never shared between tests.
class DofBuilderTest : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies can rely on
    // both the tool and the temporary folder.
    void SetUp() override
    {
        // Names the tool with its major version, since the YAML texts are written for that one. A
        // machine without it reports the tests as skipped, not as failed.
        const QString missing = missingDofTools({QStringLiteral("yaml2obj-14")});
        if (!missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    // Just a path: nothing creates this folder beforehand. The tests that build straight into it
    // also show that the builder makes the missing folders down to scripts/DOF. The failure tests
    // create it themselves.
    QString project() const { return dir.filePath(QStringLiteral("project")); }

    // The object of a yaml2obj text; every "dvp" of its string table becomes "dup".
    QString object(const QByteArray& yaml, const QString& name = QStringLiteral("shape.o"))
    {
        // The name is a file in the shared temporary folder. Two calls with the same name
        // overwrite each other, so a test that needs two objects at once passes a second name.
        const QString path = dir.filePath(name);
        const QString failure = objectFromYaml(yaml, path);
        // EXPECT and not ASSERT, because the fatal form returns without a value and so does not
        // compile in a function that returns a string.
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        QByteArray bytes = readTestFile(path);
        // The length 4 takes in the terminating NUL, so the match is the end of a string table
        // entry and not the same three letters inside a longer name. Both patterns have the same
        // length, which keeps all offsets in the object valid.
        if (bytes.contains(QByteArray("dvp", 4))) {
            bytes.replace(QByteArray("dvp", 4), QByteArray("dup", 4));
            EXPECT_TRUE(writeTestFile(path, bytes));
        }
        // The path comes back even after a failed expectation. The test then goes on to buildDof
        // and fails there with a second message.
        return path;
    }

    // Removes the folder with the objects and the built modules when the fixture is destroyed.
    QTemporaryDir dir;
};

// Compares whole texts, so an added, missing or reordered entry shows up. Any intended change to
// the document or to the account has to be carried over into the two expected texts above.
TEST_F(DofBuilderTest, ShapeObjectGivesTheDocumentAndTheAccount)
{
    // Without a generator there are no script symbols: external stays an empty map, and classes,
    // function and LibDependense are null. Everything else in the document comes from the object
    // alone.
    const DofBuild built = buildDof(nullptr, project(), object(kShapeObject), "DOF_shape");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();
    EXPECT_EQ(built.out, kShapeOutput);
    EXPECT_EQ(filesBelow(project()), (QStringList{"scripts/DOF/DOF_shape.ubjson", "scripts/DOF/DOF_shape.yaml"}));
    const QByteArray yaml = readTestFile(dofPath(project(), QStringLiteral("DOF_shape"), ".yaml"));
    // Points to read in the expected text: an addend of -4 is written as unsigned 64 bits, 2^64 -
    // 4 = 18446744073709551612, and a section of -1 as unsigned 32 bits, 4294967295.
    // CodeSegmentIndex is 3, the later of the two executable sections, while code_segment joins
    // the 12 bytes of .text and the one byte of .text.more. Of the two "dup" symbols at 0 and 2
    // the later one is kept, and hidden_g is in none of the lists.
    EXPECT_EQ(comparableYaml(yaml).toStdString(), kShapeDocument);
    // The order of the keys is part of the check. CompileTime is looked at here by name, since the
    // text comparison removes it.
    EXPECT_EQ(built.document.keys(), (QStringList{"main", "symbols", "LibDependense", "CompileTime"}));
    // The saved copies are the document of the build.
    ExtQVariant saved;
    // ASSERT, because the comparison after it would mean nothing on a document that was not
    // loaded.
    ASSERT_TRUE(saved.load(dofPath(project(), QStringLiteral("DOF_shape"), ".yaml")));
    EXPECT_EQ(saved.value(QStringLiteral("main")).value(QStringLiteral("code_segment")).scalarText(),
              built.document.value(QStringLiteral("main")).value(QStringLiteral("code_segment")).scalarText());
}

// The same object as in the test above, now with a generator, to show what the generator adds to
// the document and what the build changes in the generator.
TEST_F(DofBuilderTest, GeneratorNameListTakesTheExportedSymbolsInLowerCase)
{
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    // A name put in beforehand. It is missing from the expected list, so the build replaces
    // earlier names and does not append to them.
    generator.compileSymbols()->addName(QStringLiteral("stale"));
    // The expected names keep the order of the External list, where the upper-case R of Runtime_Fn
    // sorts before the lower-case names. Lower-casing comes without a new sort, which is why
    // runtime_fn stands before counter. The local symbols and hidden_g are absent.
    const DofBuild built = buildDof(&generator, project(), object(kShapeObject), "DOF_named");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();
    // The undefined runtime routine is exported too.
    EXPECT_EQ(generator.compileSymbols()->exportNames(),
              (QStringList{"runtime_fn", "counter", "first", "second", "soft"}));
    const ExtQVariant& main = built.document.value(QStringLiteral("main"));
    // Being in the export list does not take Runtime_Fn out of Undefined. The empty entry is the
    // null symbol with which an ELF symbol table starts.
    EXPECT_EQ(identsOf(main.value(QStringLiteral("Undefined"))), (QStringList{"", "Runtime_Fn"}));
    // With a generator the map has these four keys even though no script was compiled; without one
    // it is empty.
    EXPECT_EQ(main.value(QStringLiteral("external")).keys(), (QStringList{"tags", "mess", "pkg", "RootVars"}));
    // No program was compiled, so there is no main function to name.
    EXPECT_FALSE(main.contains(QStringLiteral("MainFunc")));
}

// Covers the smallest document: a .text that is executable but has no bytes, no .rodata, and no
// relocation section.
TEST_F(DofBuilderTest, ObjectWithoutCodeOrRelocations)
{
    const QString path = object(R"(--- !ELF
FileHeader: { Class: ELFCLASS32, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_386 }
Sections:
  - { Name: .data, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_WRITE ], Content: "0102" }
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ] }
Symbols:
  - { Name: value, Section: .data, Binding: STB_GLOBAL, Type: STT_OBJECT }
)");
    const DofBuild built = buildDof(nullptr, project(), path, "DOF_data");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();
    const ExtQVariant& main = built.document.value(QStringLiteral("main"));
    // Relocation, special and weak lists without entries are left out altogether, so a reader has
    // to expect missing keys. Undefined is still there because of the null symbol, and the code
    // and data keys are written even when there is nothing to put in them.
    EXPECT_EQ(main.keys(), (QStringList{"External", "Undefined", "external", "CodeSegmentIndex", "RodataSegmentIndex",
                                        "code_segment", "data_segment"}));
    // The x is the prefix of the hexadecimal text, so an empty segment is the prefix alone and not
    // an empty string.
    EXPECT_EQ(main.value(QStringLiteral("code_segment")).scalarText(), QStringLiteral("x"));
    // An executable section without bytes does not set the index: .text exists here, yet the value
    // stays -1.
    EXPECT_EQ(main.value(QStringLiteral("CodeSegmentIndex")).scalarText(), QStringLiteral("-1"));
    EXPECT_EQ(main.value(QStringLiteral("RodataSegmentIndex")).scalarText(), QStringLiteral("-1"));
    EXPECT_EQ(built.out.find("RelocTable"), std::string::npos);
}

// Guards against output that depends on hash order, addresses or leftovers of an earlier build,
// since either would make two builds of one object differ.
TEST_F(DofBuilderTest, SameObjectGivesEqualDocumentsApartFromTheCompileTime)
{
    const QString path = object(kShapeObject);
    const DofBuild first = buildDof(nullptr, project(), path, "DOF_again");
    // Has to be read before the second build, which writes the same file name. Read afterwards,
    // both texts would come from one file and be equal whatever the builder did.
    const QByteArray firstYaml = readTestFile(dofPath(project(), QStringLiteral("DOF_again"), ".yaml"));
    const DofBuild second = buildDof(nullptr, project(), path, "DOF_again");
    const QByteArray secondYaml = readTestFile(dofPath(project(), QStringLiteral("DOF_again"), ".yaml"));
    ASSERT_TRUE(first.failure.isEmpty() && second.failure.isEmpty());
    // Compares the documents in memory as well as the texts, so a difference that the YAML
    // spelling would hide still counts.
    EXPECT_TRUE(withoutCompileTime(first.document) == withoutCompileTime(second.document));
    EXPECT_EQ(comparableYaml(firstYaml), comparableYaml(secondYaml));
    EXPECT_EQ(first.out, second.out);
}

TEST_F(DofBuilderTest, BothCopiesReadTheSameInPythonAndNamesStayTexts)
{
    // Names a UBJSON writer would take for numbers without the text hint.
    const QString path = object(R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_AARCH64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "00000094c0035fd6" }
  - Name: .rela.text
    Type: SHT_RELA
    Info: .text
    Relocations:
      - { Offset: 0, Symbol: inf, Type: R_AARCH64_CALL26 }
      - { Offset: 0, Symbol: "1e5", Type: R_AARCH64_ABS64, Addend: -16 }
Symbols:
  - { Name: nan, Section: .text, Value: 4 }
  - { Name: "123", Section: .text, Binding: STB_GLOBAL, Type: STT_FUNC }
  - { Name: inf, Binding: STB_GLOBAL }
  - { Name: "1e5", Binding: STB_GLOBAL }
)",
                                QStringLiteral("numbers.o"));
    // The names nan, inf, 1e5 and 123 appear here as local, exported and undefined symbols and as
    // relocation targets, which puts such a name into several lists of the document.
    ASSERT_TRUE(buildDof(nullptr, project(), path, "DOF_numbers").failure.isEmpty());
    ASSERT_TRUE(buildDof(nullptr, project(), object(kShapeObject), "DOF_shape").failure.isEmpty());
    // The paths have no suffix, as each stands for a pair of .yaml and .ubjson files. The shape
    // module is added for its large unsigned addends, its weak and special symbols and its data
    // sections.
    const QString problems = compareDofCopies({project() + QStringLiteral("/scripts/DOF/DOF_numbers"),
                                               project() + QStringLiteral("/scripts/DOF/DOF_shape")});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// --- Relocation classes by processor ---

struct RelocationRow
{
    // Has two uses: it is the type in the yaml2obj text and the type text expected in the
    // document, so both have to spell it alike.
    const char* type;
    char list; // 'a' RelocationAbs, 'r' RelocationRel, '-' not written
};

struct MachineCase
{
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* header;   // FileHeader flow map
    // Also decides the section type in the YAML, and is the DestSectionIdend expected in the
    // document.
    const char* section;  // ".rel.text" or ".rela.text"
    // The order counts: the position gives the offset and picks the symbol, and the expected lists
    // keep the same order. A row put in the middle swaps the symbol for all rows after it.
    std::vector<RelocationRow> rows;
};

// The 32-bit processors use relocations without an addend (.rel.text), the 64-bit ones relocations
// with an addend (.rela.text), so both section kinds are read. The rows marked '-' are the NONE,
// GOT and thread-local types and some that fill just part of an address, such as R_386_16 or
// R_ARM_MOVW_ABS_NC.
const MachineCase kMachines[] = {
    {"i386",
     "{ Class: ELFCLASS32, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_386 }",
     ".rel.text",
     {{"R_386_32", 'a'}, {"R_386_PC32", 'r'}, {"R_386_PLT32", 'r'}, {"R_386_NONE", '-'}, {"R_386_GOT32", '-'},
      {"R_386_TLS_LE", '-'}, {"R_386_16", '-'}}},
    {"x86_64",
     "{ Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }",
     ".rela.text",
     {{"R_X86_64_64", 'a'}, {"R_X86_64_32", 'a'}, {"R_X86_64_32S", 'a'}, {"R_X86_64_PC32", 'r'},
      {"R_X86_64_PLT32", 'r'}, {"R_X86_64_PC64", 'r'}, {"R_X86_64_NONE", '-'}, {"R_X86_64_GOTPCREL", '-'},
      {"R_X86_64_TPOFF32", '-'}}},
    {"arm",
     "{ Class: ELFCLASS32, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_ARM }",
     ".rel.text",
     {{"R_ARM_ABS32", 'a'}, {"R_ARM_REL32", 'r'}, {"R_ARM_CALL", 'r'}, {"R_ARM_JUMP24", 'r'},
      {"R_ARM_PREL31", 'r'}, {"R_ARM_NONE", '-'}, {"R_ARM_GOT_BREL", '-'}, {"R_ARM_MOVW_ABS_NC", '-'},
      {"R_ARM_TLS_LE32", '-'}}},
    {"aarch64",
     "{ Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_AARCH64 }",
     ".rela.text",
     {{"R_AARCH64_ABS64", 'a'}, {"R_AARCH64_ABS32", 'a'}, {"R_AARCH64_ADD_ABS_LO12_NC", 'a'},
      {"R_AARCH64_LDST8_ABS_LO12_NC", 'a'}, {"R_AARCH64_LDST16_ABS_LO12_NC", 'a'},
      {"R_AARCH64_LDST32_ABS_LO12_NC", 'a'}, {"R_AARCH64_LDST64_ABS_LO12_NC", 'a'},
      {"R_AARCH64_LDST128_ABS_LO12_NC", 'a'}, {"R_AARCH64_PREL32", 'r'}, {"R_AARCH64_PREL64", 'r'},
      {"R_AARCH64_CALL26", 'r'}, {"R_AARCH64_JUMP26", 'r'}, {"R_AARCH64_ADR_PREL_PG_HI21", 'r'},
      {"R_AARCH64_CONDBR19", 'r'}, {"R_AARCH64_NONE", '-'}, {"R_AARCH64_ADR_GOT_PAGE", '-'},
      {"R_AARCH64_MOVW_UABS_G0", '-'}, {"R_AARCH64_TLSLE_ADD_TPREL_HI12", '-'}}},
};

// DofBuilderTest is a plain fixture, so the parameter interface is added here. SetUp is inherited,
// and with it the skip when yaml2obj is missing.
class RelocationClassTest : public DofBuilderTest, public ::testing::WithParamInterface<MachineCase>
{
};

// Builds one object that holds all rows of a processor and works out the two expected lists in the
// same loop, so the object and the expectation cannot drift apart.
TEST_P(RelocationClassTest, EachTypeGoesToItsListOrIsLeftOut)
{
    const MachineCase& c = GetParam();
    const bool rela = QByteArray(c.section).startsWith(".rela");
    // The 256 bytes leave room for 8 bytes a row. The longest table, aarch64 with 18 rows, has its
    // last relocation at 17 * 8 = 136.
    QByteArray yaml = QByteArray("--- !ELF\nFileHeader: ") + c.header + "\nSections:\n"
        "  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Size: 256 }\n"
        "  - Name: " + c.section + "\n    Type: " + (rela ? "SHT_RELA" : "SHT_REL") +
        "\n    Info: .text\n    Relocations:\n";
    // Rows marked '-' go into neither list. A type that wrongly reached the document would
    // therefore make one of the lists differ.
    QStringList abs;
    QStringList rel;
    int offset = 0;
    for (const RelocationRow& row : c.rows) {
        // Odd rows against the undefined symbol, even ones against the defined.
        const char* symbol = (offset / 8) % 2 ? "ext" : "here";
        // No addend is given, because the same line has to serve .rel.text, whose entries have no
        // field for one.
        yaml += "      - { Offset: " + QByteArray::number(offset) + ", Symbol: " + symbol + ", Type: " + row.type + " }\n";
        // The step keeps the entries apart and also drives the choice of symbol: for i386,
        // R_386_32 at 0 uses "here", R_386_PC32 at 8 uses "ext", R_386_PLT32 at 16 uses "here"
        // again.
        offset += 8;
        if (row.list == 'a')
            abs << QString::fromLatin1(row.type);
        else if (row.list == 'r')
            rel << QString::fromLatin1(row.type);
    }
    // The symbols come last in the text, after the relocations that refer to them by name. "here"
    // has a section and a value, while "ext" has neither and is therefore undefined.
    yaml += "Symbols:\n  - { Name: here, Section: .text, Binding: STB_GLOBAL, Value: 16 }\n"
            "  - { Name: ext, Binding: STB_GLOBAL }\n";
    const DofBuild built = buildDof(nullptr, project(), object(yaml, QStringLiteral("relocs.o")), "DOF_relocs");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();

    const ExtQVariant& main = built.document.value(QStringLiteral("main"));
    // Keeps the order of the entries, so the comparisons below check the order of the relocations
    // and not just which types are present.
    auto typesOf = [](const ExtQVariant& list) {
        QStringList types;
        for (const ExtQVariant& item : list.itemList)
            types << item.value(QStringLiteral("type")).scalarText();
        return types;
    };
    EXPECT_EQ(typesOf(main.value(QStringLiteral("RelocationAbs"))), abs);
    EXPECT_EQ(typesOf(main.value(QStringLiteral("RelocationRel"))), rel);
    // Every relocation is accounted for, written or not.
    const QString out = QString::fromStdString(built.out);
    // Counts the lines and not the list entries, which is how a type left out of both lists is
    // still seen to have been read.
    EXPECT_EQ(out.count(QStringLiteral("RelocTable type=")), int(c.rows.size()));
    // Absolute entries always name their relocation section; PC-relative
    // ones only for the undefined symbol.
    for (const ExtQVariant& item : main.value(QStringLiteral("RelocationAbs")).itemList)
        EXPECT_EQ(item.value(QStringLiteral("DestSectionIdend")).scalarText(), QString::fromLatin1(c.section));
    // A PC-relative entry against "here" has section 1, the number of .text as the first section
    // of the object. One against "ext" has section -1 as unsigned 32 bits, and needs the name of
    // its relocation section.
    for (const ExtQVariant& item : main.value(QStringLiteral("RelocationRel")).itemList) {
        const bool undefined = item.value(QStringLiteral("ident")).scalarText() == QLatin1String("ext");
        EXPECT_EQ(item.contains(QStringLiteral("DestSectionIdend")), undefined)
            << item.value(QStringLiteral("type")).scalarText().toStdString();
        EXPECT_EQ(item.value(QStringLiteral("section")).scalarText(),
                  undefined ? QStringLiteral("4294967295") : QStringLiteral("1"));
    }
    // The report covers the PC-relative entries against "ext" and no others. For x86_64,
    // R_X86_64_PC32 and R_X86_64_PC64 give two lines, while R_X86_64_32 and R_X86_64_GOTPCREL,
    // also against "ext", give none.
    EXPECT_EQ(out.count(QStringLiteral("!!!Undefined reloc ext\n")),
              int(std::count_if(main.value(QStringLiteral("RelocationRel")).itemList.begin(),
                                main.value(QStringLiteral("RelocationRel")).itemList.end(),
                                [](const ExtQVariant& item) {
                                    return item.value(QStringLiteral("ident")).scalarText() == QLatin1String("ext");
                                })));
}

// Names the tests after the processor, so a failing one reads as i386 or aarch64 and not as an
// index into the table.
INSTANTIATE_TEST_SUITE_P(Processors, RelocationClassTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

// A call to a runtime entry is undefined in every object and resolved by the
// loader: only a symbol nothing will resolve is reported.
TEST_F(DofBuilderTest, OnlyUnresolvableRelocationsAreReported)
{
    // The two relocations have the same type and addend and both symbols are undefined, so the
    // name is the one thing that can make the builder treat them differently.
    const QByteArray yaml = "--- !ELF\nFileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: "
                            "EM_X86_64 }\nSections:\n"
                            "  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Size: 64 }\n"
                            "  - Name: .rela.text\n    Type: SHT_RELA\n    Info: .text\n    Relocations:\n"
                            "      - { Offset: 0, Symbol: writeln_internal, Type: R_X86_64_PLT32, Addend: -4 }\n"
                            "      - { Offset: 8, Symbol: nowhere_fn, Type: R_X86_64_PLT32, Addend: -4 }\n"
                            "Symbols:\n  - { Name: writeln_internal, Binding: STB_GLOBAL }\n"
                            "  - { Name: nowhere_fn, Binding: STB_GLOBAL }\n";
    const DofBuild built = buildDof(nullptr, project(), object(yaml, QStringLiteral("calls.o")), "DOF_calls");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();
    const QString out = QString::fromStdString(built.out);
    // Searched without the line feed, so a longer name that starts the same way would fail the
    // test too. The other check has the line feed and wants exactly that name.
    EXPECT_FALSE(out.contains(QStringLiteral("!!!Undefined reloc writeln_internal"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("!!!Undefined reloc nowhere_fn\n"))) << out.toStdString();
    // Both still reach the module for the loader.
    EXPECT_EQ(built.document.value(QStringLiteral("main")).value(QStringLiteral("RelocationRel")).itemList.size(), 2);
}

// --- Failures: a text, nothing written ---

struct FailureCase
{
    // Becomes part of the test name, so letters and digits only.
    const char* name;
    const char* objectYaml;  // null: objectBytes is the file (null too: no file)
    const char* objectBytes;
    // The cut is made on the finished file, so this can be used together with objectYaml.
    int truncateTo;          // bytes of the yaml2obj object kept; 0 all
    // A std::string and not a C string, because one case has a NUL inside the name, which a const
    // char* would end at.
    std::string moduleName;
    const char* fragment;    // part of the failure text
    // 0 nothing, 1 "scripts" is a file, 2 the .ubjson target is a folder,
    // 3 the object is a folder
    int projectState;
};

// An object that builds without trouble. In the cases about names and folders it makes sure that
// the failure comes from the name or the folder and not from the object.
const char kGoodObject[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "c3" }
)";

// A relocation section LLVM's relocation iterator would divide by its
// entry size (0), one that points at a missing symbol, one that links to
// no symbol table, and a section whose contents lie beyond the file.
const char kZeroEntrySize[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "c3c3c3c3" }
  - Name: .rela.text
    Type: SHT_RELA
    Info: .text
    EntSize: 0
    Relocations:
      - { Offset: 0, Symbol: f, Type: R_X86_64_64 }
Symbols:
  - { Name: f, Section: .text, Binding: STB_GLOBAL }
)";

// yaml2obj takes 99 as a symbol index because no symbol has that name. The table has just the null
// symbol and f, so the index lies past its end.
const char kMissingSymbol[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "c3c3c3c3" }
  - Name: .rela.text
    Type: SHT_RELA
    Info: .text
    Relocations:
      - { Offset: 0, Symbol: 99, Type: R_X86_64_64 }
Symbols:
  - { Name: f, Section: .text, Binding: STB_GLOBAL }
)";

// Link normally names the symbol table. Here it names .text, so the relocation section is readable
// but its symbols cannot be looked up.
const char kNoSymbolTableLink[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "c3c3c3c3" }
  - Name: .rela.text
    Type: SHT_RELA
    Info: .text
    Link: .text
    Relocations:
      - { Offset: 0, Type: R_X86_64_64 }
Symbols:
  - { Name: f, Section: .text, Binding: STB_GLOBAL }
)";

// ShOffset changes just the offset in the section header; the byte itself stays where yaml2obj put
// it. The file therefore opens as an ELF object, and the failure comes when the contents of the
// section are asked for.
const char kContentsBeyondTheFile[] = R"(--- !ELF
FileHeader: { Class: ELFCLASS64, Data: ELFDATA2LSB, Type: ET_REL, Machine: EM_X86_64 }
Sections:
  - { Name: .text, Type: SHT_PROGBITS, Flags: [ SHF_ALLOC, SHF_EXECINSTR ], Content: "c3", ShOffset: 0x7fff0000 }
)";

// Some rows hang on small differences. An empty objectBytes writes an empty file, a null one
// writes none. TruncatedElf keeps 40 bytes, less than the 64 of an ELF64 header. The archive text
// is a valid empty archive, so it opens but is not an object. In NameWithNul the length 7 is given
// explicitly, as DOF_a, the NUL and b would otherwise end after DOF_a.
const FailureCase kFailures[] = {
    {"MissingObject", nullptr, nullptr, 0, "DOF_x", "Cannot read the object file", 0},
    {"ObjectIsAFolder", nullptr, nullptr, 0, "DOF_x", "Not a plain file", 3},
    {"EmptyFile", nullptr, "", 0, "DOF_x", "Cannot read the object file", 0},
    {"Garbage", nullptr, "not an object at all\n", 0, "DOF_x", "Cannot read the object file", 0},
    {"TruncatedElf", kGoodObject, nullptr, 40, "DOF_x", "Cannot read the object file", 0},
    {"Archive", nullptr, "!<arch>\n", 0, "DOF_x", "Not an object file", 0},
    {"ZeroRelocationEntrySize", kZeroEntrySize, nullptr, 0, "DOF_x", "Damaged object file", 0},
    {"RelocationToAMissingSymbol", kMissingSymbol, nullptr, 0, "DOF_x", "Damaged object file", 0},
    {"RelocationsWithoutSymbolTable", kNoSymbolTableLink, nullptr, 0, "DOF_x", "no symbol table", 0},
    {"ContentsBeyondTheFile", kContentsBeyondTheFile, nullptr, 0, "DOF_x", "Damaged object file", 0},
    {"EmptyName", kGoodObject, nullptr, 0, "", "Invalid compiled module name", 0},
    {"NameWithSlash", kGoodObject, nullptr, 0, "a/b", "Invalid compiled module name", 0},
    {"NameWithBackslash", kGoodObject, nullptr, 0, "a\\b", "Invalid compiled module name", 0},
    {"NameWithDots", kGoodObject, nullptr, 0, "..", "Invalid compiled module name", 0},
    {"NameClimbing", kGoodObject, nullptr, 0, "..DOF_x", "Invalid compiled module name", 0},
    {"NameWithNul", kGoodObject, nullptr, 0, std::string("DOF_a\0b", 7), "Invalid compiled module name DOF_a", 0},
    {"FolderCannotBeMade", kGoodObject, nullptr, 0, "DOF_x", "Cannot create the folder", 1},
    {"TargetIsAFolder", kGoodObject, nullptr, 0, "DOF_x", "Cannot write", 2},
};

// Takes the folder and the object helper from DofBuilderTest and adds the failure row as the
// parameter.
class DofFailureTest : public DofBuilderTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Puts the input and the project into the state the row asks for, notes the files, builds, and
// then compares. The steps before the build are ASSERTs, as a state that was not reached could
// make the test pass for another reason.
TEST_P(DofFailureTest, GivesAFailureTextAndWritesNothing)
{
    const FailureCase& c = GetParam();
    // Stays a path without a file when the row has neither YAML nor bytes, which is the missing
    // object case.
    QString path = dir.filePath(QStringLiteral("in.o"));
    if (c.objectYaml) {
        path = object(c.objectYaml, QStringLiteral("in.o"));
    } else if (c.objectBytes) {
        ASSERT_TRUE(writeTestFile(path, QByteArray(c.objectBytes)));
    }
    if (c.truncateTo > 0) {
        ASSERT_TRUE(writeTestFile(path, readTestFile(path).left(c.truncateTo)));
    }
    // Makes a folder where the object would be. It relies on the row having no YAML and no bytes,
    // as a file at this path would be in the way.
    if (c.projectState == 3) {
        ASSERT_TRUE(QDir().mkpath(path));
    }
    // The project has to exist before the "scripts" file can be written into it.
    ASSERT_TRUE(QDir().mkpath(project()));
    // A plain file named scripts makes it impossible to create scripts/DOF below it.
    if (c.projectState == 1) {
        ASSERT_TRUE(writeTestFile(project() + QStringLiteral("/scripts"), "a file"));
    }
    // This creates scripts/DOF as well, so the builder gets past the folder step and fails when it
    // writes the file.
    if (c.projectState == 2) {
        ASSERT_TRUE(QDir().mkpath(dofPath(project(), QStringLiteral("DOF_x"), ".ubjson")));
    }
    // Taken after the preparation, so that the "scripts" file of state 1 counts as already there.
    const QStringList before = filesBelow(project());
    // Built from the std::string with its full length, which carries a NUL inside the name through
    // to the builder.
    const QByteArray name = QByteArray::fromStdString(c.moduleName);

    const DofBuild built = buildDof(nullptr, project(), path, name);
    EXPECT_TRUE(built.failure.contains(QLatin1String(c.fragment))) << built.failure.toStdString();
    EXPECT_EQ(filesBelow(project()), before);
    // Looks for plain files only, so the folder made for state 2 does not count, while a .yaml
    // left over from a half-finished write would. A folder that does not exist gives an empty
    // list.
    EXPECT_TRUE(QDir(project() + QStringLiteral("/scripts/DOF")).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DofFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A failed rebuild must not cost the user the module built before it, so both copies are compared
// byte for byte.
TEST_F(DofBuilderTest, UnreadableObjectLeavesEarlierDocumentsAlone)
{
    ASSERT_TRUE(buildDof(nullptr, project(), object(kShapeObject), "DOF_kept").failure.isEmpty());
    const QByteArray yaml = readTestFile(dofPath(project(), QStringLiteral("DOF_kept"), ".yaml"));
    const QByteArray ubjson = readTestFile(dofPath(project(), QStringLiteral("DOF_kept"), ".ubjson"));
    const QString garbage = dir.filePath(QStringLiteral("garbage.o"));
    // The literal is split because the E would otherwise be read as another digit of the
    // hexadecimal escape. The bytes start like an ELF file and then make no sense, so the failure
    // comes from reading the object and not from a missing file.
    ASSERT_TRUE(writeTestFile(garbage, QByteArray("\x7f" "ELF garbage")));
    const DofBuild failed = buildDof(nullptr, project(), garbage, "DOF_kept");
    EXPECT_FALSE(failed.failure.isEmpty());
    // The reading error is also printed to standard output, after a quoted text and a colon, and
    // does not appear in the failure text alone.
    EXPECT_NE(failed.out.find("': "), std::string::npos) << failed.out;
    EXPECT_EQ(readTestFile(dofPath(project(), QStringLiteral("DOF_kept"), ".yaml")), yaml);
    EXPECT_EQ(readTestFile(dofPath(project(), QStringLiteral("DOF_kept"), ".ubjson")), ubjson);
}

// --- Other object formats: section bytes only ---

TEST_F(DofBuilderTest, CoffObjectGivesItsBytesNumberedFromOne)
{
    // yaml2obj picks the format from the tag at the top of the text, so the same helper serves for
    // COFF.
    const QString path = object(R"(--- !COFF
header: { Machine: IMAGE_FILE_MACHINE_AMD64, Characteristics: [ ] }
sections:
  - { Name: .text, Characteristics: [ IMAGE_SCN_CNT_CODE, IMAGE_SCN_MEM_EXECUTE, IMAGE_SCN_MEM_READ ], SectionData: "90c3" }
  - { Name: .data, Characteristics: [ IMAGE_SCN_CNT_INITIALIZED_DATA, IMAGE_SCN_MEM_READ, IMAGE_SCN_MEM_WRITE ], SectionData: "05000000" }
symbols:
  - { Name: f, Value: 0, SectionNumber: 1, SimpleType: IMAGE_SYM_TYPE_NULL, ComplexType: IMAGE_SYM_DTYPE_FUNCTION, StorageClass: IMAGE_SYM_CLASS_EXTERNAL }
)",
                                QStringLiteral("coff.o"));
    const DofBuild built = buildDof(nullptr, project(), path, "DOF_coff");
    ASSERT_TRUE(built.failure.isEmpty()) << built.failure.toStdString();
    const ExtQVariant& main = built.document.value(QStringLiteral("main"));
    // None of the symbol and relocation lists appear, not even External, although f is an external
    // symbol.
    EXPECT_EQ(main.keys(),
              (QStringList{"external", "CodeSegmentIndex", "RodataSegmentIndex", "code_segment", "data_segment"}));
    EXPECT_EQ(main.value(QStringLiteral("code_segment")).scalarText(), QStringLiteral("x90c3"));
    // The index stays -1 here even though there is code, so a reader cannot take -1 to mean that
    // code_segment is empty.
    EXPECT_EQ(main.value(QStringLiteral("CodeSegmentIndex")).scalarText(), QStringLiteral("-1"));
    // ASSERT, as first() on an empty list is undefined.
    ASSERT_EQ(main.value(QStringLiteral("data_segment")).itemList.size(), 1);
    const ExtQVariant& data = main.value(QStringLiteral("data_segment")).itemList.first();
    // COFF numbers its sections from one: .text is 1 and .data is 2, the same counting that the
    // ELF section numbers give.
    EXPECT_EQ(data.value(QStringLiteral("sectNum")).scalarText(), QStringLiteral("2"));
    EXPECT_EQ(data.value(QStringLiteral("data")).scalarText(), QStringLiteral("x05000000"));
}

// --- The debug account ---

QStringList g_debugLines;

// Keeps the debug lines of the builder's category. Other messages are dropped while this handler
// is installed, as it does not pass them on to the previous one.
void keepDebugLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "scada.script.dofbuilder") == 0)
        g_debugLines << text;
}

// Builds the same object twice, first with the category as it is by default and then switched on.
// The list is not emptied in between, which works because the first build must leave it empty.
TEST_F(DofBuilderTest, DebugAccountIsOffByDefaultAndNamesSectionsSymbolsAndRelocations)
{
    const QString path = object(kShapeObject);
    g_debugLines.clear();
    // The previous handler is kept so that it can be put back; the handler is process-wide and
    // would otherwise go on collecting in later tests.
    QtMessageHandler previous = qInstallMessageHandler(keepDebugLine);
    ASSERT_TRUE(buildDof(nullptr, project(), path, "DOF_quiet").failure.isEmpty());
    EXPECT_TRUE(g_debugLines.isEmpty()) << g_debugLines.join('\n').toStdString();

    // Filter rules are process-wide too. The empty rule set after the build takes this one back,
    // so later tests run with the category off again.
    QLoggingCategory::setFilterRules(QStringLiteral("scada.script.dofbuilder.debug=true"));
    ASSERT_TRUE(buildDof(nullptr, project(), path, "DOF_loud").failure.isEmpty());
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    const QString all = g_debugLines.join(QLatin1Char('\n'));
    // Each text is looked for on its own in the joined account, so the order of the lines is not
    // checked. The size 144 is the six relocations of the object times the 24 bytes of an ELF64
    // entry with addend.
    for (const char* line : {"section .text type section=1 sectionNum=1", "section .bss type section=8 sectionNum=6",
                             "RELOCATION RECORDS FOR [.rela.text]:", "R_X86_64_64 counter",
                             "symbol Ident= addr=0 value=0 flags=SF_None|SF_Undefined",
                             "symbol Ident=counter addr=4 value=4 flags=SF_None|SF_Global|SF_Exported",
                             "symbol Ident=soft addr=3 value=3 flags=SF_None|SF_Global|SF_Weak|SF_Exported",
                             "section Ident=.rela.text RelocSectName=.text isData=0 isText=0 addres Sect=0 sizeSect=144",
                             "relocation typeStr=R_X86_64_PLT32 type=4 typeElf=0 ident=Runtime_Fn offset=7 "
                             "addend-4 type=0 isUndefined=1 isGlobal=1 isWeak=0"}) {
        EXPECT_TRUE(all.contains(QLatin1String(line))) << line << "\n" << all.toStdString();
    }
}

// --- Documents of compiled scripts ---

// Module names are process-wide: these belong to this file only.
const char kLibrary[] = "dofblib";

// Chosen to reach several parts of the document at once: a field with a start value, a field with
// a tag attribute and an alias type, a method without arguments, and a function with one. Scale
// stands before Inf in the text, while the document lists them sorted.
const char kLibraryScript[] = "TYPE\n  Motor : CLASS\n    speed : int32 := 3;\n    level : ttag_int8 <tag>;\n"
                              "    FUNCTION_BLOCK Stop\n      speed := 0;\n    END_FUNCTION_BLOCK\n  END_CLASS\n"
                              "END_TYPE\nFUNCTION Scale : int32\n  VAR_INPUT x : int32; END_VAR\n"
                              "  Result := x * 2;\nEND_FUNCTION\n"
                              // A name the binary copy would take for a number without the text hint.
                              "FUNCTION Inf : int32\n  Result := 7;\nEND_FUNCTION\n";

// Fixture for modules that come from script text. It needs no yaml2obj, so unlike DofBuilderTest
// it has no skip.
class DofScriptTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(project.isValid()); }

    QString dof() const { return project.path() + QStringLiteral("/scripts/DOF"); }

    // Lowers text for x86_64 with generator and builds DOF_<name>; the
    // driver's result text.
    static QString compile(CodeGeneratorLLVM& generator, CodeMessageList& messages, const QString& text,
                           const QString& projectDir, const QByteArray& name)
    {
        // Parse errors are reported with their messages, but the helper goes on, since it returns
        // a value and cannot use ASSERT.
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text, true);
        EXPECT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
        ExtQVariant params;
        // The processor is fixed, so offsets and relocation types in the document do not depend on
        // the machine that runs the tests.
        params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
        generator.setTargetParams(params);
        generator.compileProgram(parsed.tree);
        // Looks at the list passed in, so it has to be the one the generator was made with; errors
        // sent to another list would go unseen here.
        EXPECT_EQ(messages.errorCount(), 0);
        ::testing::internal::CaptureStdout();
        // Adds the DOF_ prefix, so callers give the bare name. Standard output is captured around
        // the call to keep the build account out of the test log. Callers compare the result with
        // an empty text, which means success.
        const QString result = generator.emitModule(QFile::encodeName(projectDir), "DOF_" + name, params, false);
        ::testing::internal::GetCapturedStdout();
        return result;
    }

    ExtQVariant document(const QString& name) const
    {
        ExtQVariant doc;
        // A document that cannot be loaded fails the test here, and the caller then goes on with
        // what load left behind.
        EXPECT_TRUE(doc.load(dof() + QStringLiteral("/DOF_") + name + QStringLiteral(".yaml")));
        return doc;
    }

    QTemporaryDir project;
};

// One spelling of the class name together with the kind of module it is compiled into.
struct TypeTagsCase
{
    const char* name;
    const char* spelling;
    bool program;
};

// Adds the parameter to the script fixture; compile() and document() are inherited.
class TypeTagsClassTest : public DofScriptTest, public ::testing::WithParamInterface<TypeTagsCase>
{
};

// The three library spellings have to behave alike, which shows that the name is compared without
// regard to case. The program row is the counterpart in which the class is written.
TEST_P(TypeTagsClassTest, LibraryLeavesOutTypeTagsClassesAProgramWritesThem)
{
    const TypeTagsCase& c = GetParam();
    // Pump is there in all rows as a control: it has to be written both times, so a missing
    // __typetags cannot be explained by an empty class list.
    QString text = QStringLiteral("TYPE\n  %1 : CLASS\n    a : int32;\n  END_CLASS\nEND_TYPE\n"
                                  "TYPE\n  Pump : CLASS\n    b : int16;\n  END_CLASS\nEND_TYPE\n")
                       .arg(QLatin1String(c.spelling));
    if (c.program)
        text += QStringLiteral("PROGRAM Main\nVAR p : Pump; END_VAR\nWRITELN(p.b);\nEND_PROGRAM\n");
    else
        text += QStringLiteral("FUNCTION Twice : int32\n  VAR_INPUT x : int32; END_VAR\n  Result := x * 2;\n"
                               "END_FUNCTION\n");
    // The generator takes the addresses of these two objects. Declared first, they are destroyed
    // last and outlive it.
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    ASSERT_EQ(compile(generator, messages, text, project.path(), "tags").toStdString(), "");
    // Called after the module has been written; what follows reads the file and not the generator.
    generator.releaseModule();

    const ExtQVariant doc = document(QStringLiteral("tags"));
    // Names are looked for in lower case, because the document holds them that way whatever the
    // script wrote.
    const QStringList classes = identsOf(doc.value(QStringLiteral("symbols")).value(QStringLiteral("classes")));
    EXPECT_TRUE(classes.contains(QStringLiteral("pump"))) << classes.join(' ').toStdString();
    EXPECT_EQ(classes.contains(QStringLiteral("__typetags")), c.program) << classes.join(' ').toStdString();
    // The runtime's tag types are the module's classes only in a program.
    EXPECT_EQ(classes.contains(QStringLiteral("ttag_int8")), c.program) << classes.join(' ').toStdString();
    EXPECT_EQ(doc.value(QStringLiteral("main")).contains(QStringLiteral("MainFunc")), c.program);
    if (c.program) {
        // The program is called Main in the script, and its main function is written as "main".
        EXPECT_EQ(doc.value(QStringLiteral("main")).value(QStringLiteral("MainFunc")).scalarText(),
                  QStringLiteral("main"));
    }
}

// The names say which kind of module and which spelling a row has. The program kind has one
// spelling, as the library rows already cover upper and lower case.
INSTANTIATE_TEST_SUITE_P(Spellings, TypeTagsClassTest,
                         ::testing::Values(TypeTagsCase{"LibraryLower", "__typetags", false},
                                           TypeTagsCase{"LibraryMixed", "__TypeTags", false},
                                           TypeTagsCase{"LibraryUpper", "__TYPETAGS", false},
                                           TypeTagsCase{"ProgramMixed", "__TypeTags", true}),
                         [](const ::testing::TestParamInfo<TypeTagsCase>& info) { return std::string(info.param.name); });

// Follows a library through its whole life: compiled, read as a document, loaded into a symbol
// table, used by a program, and checked as that program's dependency. Each stage works from the
// files that the earlier ones wrote into the same project folder.
TEST_F(DofScriptTest, LibraryModuleLoadsBackAndItsUserRecordsItsCompileTime)
{
    {
        // The block destroys the first generator before anything is loaded, so what is found later
        // comes from the written module and not from its memory.
        CodeMessageList messages;
        ExternalRegistry registry;
        CodeGeneratorLLVM generator(&messages, &registry);
        ASSERT_EQ(compile(generator, messages, QString::fromLatin1(kLibraryScript), project.path(), kLibrary)
                      .toStdString(),
                  "");
        generator.releaseModule();
    }
    const ExtQVariant library = document(QString::fromLatin1(kLibrary));
    // value(0) gives an empty entry when the list is empty, so a missing class shows as failed
    // comparisons and not as a crash. The reference keeps the returned temporary alive to the end
    // of the test.
    const ExtQVariant& motor = library.value(QStringLiteral("symbols")).value(QStringLiteral("classes")).itemList.value(0);
    EXPECT_EQ(motor.value(QStringLiteral("ident")).scalarText(), QStringLiteral("motor"));
    // "create" is listed first, although the script declares just Stop.
    EXPECT_EQ(identsOf(motor.value(QStringLiteral("functions"))), (QStringList{"create", "stop"}));
    EXPECT_EQ(identsOf(motor.value(QStringLiteral("vars"))), (QStringList{"speed", "level"}));
    const ExtQVariant& level = motor.value(QStringLiteral("vars")).itemList.value(1);
    // The <tag> in the script arrives as attribute 1, and the declared type name is kept as the
    // alias. The loader has to give back the same 1 further down.
    EXPECT_EQ(level.value(QStringLiteral("attribute")).scalarText(), QStringLiteral("1"));
    EXPECT_EQ(level.value(QStringLiteral("userAlias")).scalarText(), QStringLiteral("ttag_int8"));
    // speed does not start at 0: the loaded type below lists a "virtual" field in front of it.
    EXPECT_EQ(motor.value(QStringLiteral("vars")).itemList.value(0).value(QStringLiteral("offset")).scalarText(),
              QStringLiteral("4"));
    EXPECT_EQ(identsOf(library.value(QStringLiteral("symbols")).value(QStringLiteral("function"))),
              (QStringList{"inf", "scale"}));

    // The compile-time loader gets the class and the function back.
    SymbolTable table;
    {
        // Loads into a table of its own and goes away at the end of the block. The name is given
        // without the DOF_ prefix of the file.
        DOFLoaderCompileTime loader(&table);
        QByteArray errors;
        ASSERT_TRUE(loader.load(QFile::encodeName(dof()), kLibrary, errors)) << errors.constData();
        EXPECT_TRUE(loader.loadedClasses.contains(QStringLiteral("motor")));
        // The cast checks two things at once: that the name was found and that it came back as a
        // function and not as some other symbol.
        auto* scale = dynamic_cast<LLVMSymFunc*>(table.findSymbol(QStringLiteral("scale")));
        ASSERT_NE(scale, nullptr);
        // ASSERT, because the next line reads args[0].
        ASSERT_EQ(scale->args.size(), 1u);
        EXPECT_EQ(scale->args[0].name, QByteArray("x"));
        EXPECT_NE(dynamic_cast<LLVMSymFunc*>(table.findSymbol(QStringLiteral("inf"))), nullptr);
        LLVMSym* loadedMotor = table.findSymbol(QStringLiteral("motor"));
        ASSERT_NE(loadedMotor, nullptr);
        ASSERT_NE(loadedMotor->type, nullptr);
        // The loaded type has one field more than the vars in the document, and the script's
        // fields keep their order behind it.
        EXPECT_EQ(loadedMotor->type->fieldNames, (QStringList{"virtual", "speed", "level"}));
        EXPECT_EQ(loadedMotor->type->attributeOf(QStringLiteral("level")), 1);
        ASSERT_NE(loadedMotor->scope(), nullptr);
        EXPECT_TRUE(loadedMotor->scope()->functions().contains("stop"));
    }

    // A program against it keeps the library's compile time exactly.
    CodeMessageList messages;
    // A second registry and generator, so nothing known from compiling the library can help the
    // program find Motor or Scale.
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    {
        // Loads into the generator's own symbol table. This has to come before compile(), or the
        // program's use of Motor and Scale would not resolve.
        DOFLoaderCompileTime loader(generator.symbolTable());
        QByteArray errors;
        ASSERT_TRUE(loader.load(QFile::encodeName(dof()), kLibrary, errors)) << errors.constData();
        // Named here as a library of the program; the dependency list of its document is expected
        // to have exactly this one entry.
        generator.addLibrary(QString::fromLatin1(kLibrary));
    }
    ASSERT_EQ(compile(generator, messages,
                      QStringLiteral("PROGRAM Main\nVAR m : Motor; END_VAR\nm.Stop();\nWRITELN(Scale(2));\nEND_PROGRAM\n"),
                      project.path(), "dofbuser")
                  .toStdString(),
              "");
    generator.releaseModule();
    const ExtQVariant user = document(QStringLiteral("dofbuser"));
    const ExtQVariant& dependencies = user.value(QStringLiteral("LibDependense"));
    ASSERT_EQ(dependencies.itemList.size(), 1);
    EXPECT_EQ(dependencies.itemList[0].value(QStringLiteral("ident")).scalarText(), QString::fromLatin1(kLibrary));
    // Compared as text, so a time that was rounded or written in another form on its way through
    // the loader would fail.
    EXPECT_EQ(dependencies.itemList[0].value(QStringLiteral("compileTime")).scalarText(),
              library.value(QStringLiteral("CompileTime")).scalarText());
    // The imported class is not the program's own.
    EXPECT_FALSE(identsOf(user.value(QStringLiteral("symbols")).value(QStringLiteral("classes")))
                     .contains(QStringLiteral("motor")));

    // An empty table, so the check depends on the two module files alone.
    SymbolTable checkTable;
    DOFLoaderCompileTime checker(&checkTable);
    ExtQVariant externals;
    ::testing::internal::CaptureStdout();
    // The check prints to standard output, which is captured to keep it out of the test log. It
    // succeeds because the recorded time equals the library's own; had the library been built
    // again, staleIdents is where its name would be looked for.
    EXPECT_TRUE(checker.checkDependencies(externals, QFile::encodeName(dof()), "dofbuser"));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(checker.staleIdents.isEmpty());
    // The flag is set from the program's module; the library has no main function.
    EXPECT_TRUE(checker.hasMainFunction);

    // Both modules carry script symbols, which the objects made by yaml2obj lack, and the library
    // adds a function named inf that has to stay a text in the binary copy.
    const QString problems = compareDofCopies(
        {dof() + QStringLiteral("/DOF_") + QLatin1String(kLibrary), dof() + QStringLiteral("/DOF_dofbuser")});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// --- scriptfe elf2dof ---

TEST_F(DofBuilderTest, Elf2DofCommandWritesBothCopiesOrFails)
{
    const QString path = object(kShapeObject);
    // Runs the real program in its own process, so the argument handling and the exit code are
    // tested along with the builder. Its standard output has to be the account and nothing more,
    // as the whole text is compared.
    const ProcessOutcome built = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                            {QStringLiteral("elf2dof"), path, project(), QStringLiteral("DOF_cli")});
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    EXPECT_EQ(built.out.toStdString(), kShapeOutput);
    EXPECT_EQ(comparableYaml(readTestFile(dofPath(project(), QStringLiteral("DOF_cli"), ".yaml"))).toStdString(),
              kShapeDocument);

    // The name would lead out of the DOF folder. It is refused with exit code 1 and the builder's
    // failure text on standard error.
    const ProcessOutcome bad = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                          {QStringLiteral("elf2dof"), path, project(), QStringLiteral("../up")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("Invalid compiled module name")) << bad.err.toStdString();
    // Still the two files of the first run, so the refused call wrote nothing below the project.
    EXPECT_EQ(filesBelow(project()), (QStringList{"scripts/DOF/DOF_cli.ubjson", "scripts/DOF/DOF_cli.yaml"}));

    // Leaves out the module name. Wrong usage gives exit code 2 and the usage line, which tells it
    // apart from a build that failed with 1.
    const ProcessOutcome usage =
        runProcess(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("elf2dof"), path, project()});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains("scriptfe elf2dof OBJECT DIR NAME")) << usage.err.toStdString();
}

} // namespace
