/*
 * Checks the step that turns a parsed module document into a DOFDescr, without library lookup or
 * linking. The fixture writes YAML to a module file, reads that file back as a tree and passes its
 * main member to readModule, so numbers pass through the binary format before they are judged.
 * Tests then look at the filled descriptor and section list, or at the refusal and its error text.
 * The hex decoder for segment bytes is tested directly.
 */
#include "DOFLoader.h"

#include "DofDocuments.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DOFLoaderReadTest, HexToBytes)
{
    struct Case
    {
        const char* text;
        bool ok;
        Bytes bytes;
    };
    // Text needs a leading x and then pairs of lower-case hex digits: x0a1b gives 0x0a and 0x1b. A
    // half pair, an upper-case digit or a blank refuses the whole text, while a bare x decodes to
    // no bytes.
    const Case cases[] = {
        {"x0a1b", true, {0x0a, 0x1b}},
        {"x0a1", false, {}},
        {"0a1b", false, {}},
        {"x", true, {}},
        {"", true, {}},
        {"xff00", true, {0xff, 0x00}},
        {"x0A", false, {}},
        {"x0g", false, {}},
        {"x 1", false, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(DOFLoader::hexToBytes(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

class ReadModule : public ::testing::Test
{
protected:
    // The module's "main" member from YAML lines (indented under main).
    bool read(const QByteArray& mainYaml)
    {
        // Tests call read in loops, so the results and error text of the previous case are cleared
        // first; otherwise index 0 could still show an old entry.
        descr = DOFDescr();
        sections.clear();
        error.clear();
        if (!DofDocuments::write(dir.path(), "DOF_m.ubjson", "main:\n" + mainYaml + "CompileTime: 1\n"))
            return false;
        if (!DofDocuments::read(dir.path() + "/DOF_m.ubjson", doc))
            return false;
        return DOFLoader::readModule(doc.tree.value("main"), descr, sections, error);
    }

    QTemporaryDir dir;
    DofDocuments::Read doc;
    DOFDescr descr;
    std::vector<DOFLoader::DataSection> sections;
    std::string error;
};

TEST_F(ReadModule, ReadsEveryMember)
{
    ASSERT_TRUE(read("  RelocationAbs:\n"
                     "    - {ident: \"\", DestSectionIdend: \".rela.text\", offset: 3, addend: 0, section: 4, type: R_X86_64_64}\n"
                     "    - {ident: f, DestSectionIdend: \".rela.text\", offset: 13, addend: 8, section: 4294967295, type: R_X86_64_64}\n"
                     "  RelocationRel:\n"
                     "    - {ident: g, offset: 20, addend: 7, section: 2, type: R_X86_64_PC32}\n"
                     "  External:\n"
                     "    - {ident: main, type: 2, offsetAddr: 1}\n"
                     "  SpecialSym:\n"
                     "    - {ident: s, type: 1, offsetAddr: 1}\n"
                     "    - {ident: s, type: 1, offsetAddr: 2}\n"
                     "  Undefined:\n"
                     "    - {ident: \"\", type: 0, offsetAddr: 0}\n"
                     "    - {ident: f, type: 0, offsetAddr: 0}\n"
                     "  WeakExternal:\n"
                     "    - {ident: w, type: 2, offsetAddr: 0}\n"
                     "  MainFunc: main\n"
                     "  CodeSegmentIndex: 2\n"
                     "  RodataSegmentIndex: 4\n"
                     "  code_segment: x90c3\n"
                     "  data_segment:\n"
                     "    - {sectNum: 4, data: x4142}\n"
                     "    - {sectNum: 4, data: x43}\n"))
        << error;
    EXPECT_EQ(descr.code, (Bytes{0x90, 0xc3}));
    EXPECT_EQ(descr.codeSegmentIndex, 2);
    EXPECT_EQ(descr.rodataSegmentIndex, 4);
    // Both entries for section 4 are kept here in document order. Deciding which one wins is left
    // to the load step.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].sectNum, 4);
    EXPECT_EQ(sections[0].bytes, (Bytes{0x41, 0x42}));
    EXPECT_EQ(sections[1].bytes, (Bytes{0x43}));
    ASSERT_EQ(descr.absRelocations.size(), 2u);
    EXPECT_EQ(descr.absRelocations[1].ident, "f");
    EXPECT_EQ(descr.absRelocations[1].offset, 13u);
    EXPECT_EQ(descr.absRelocations[1].addend, 8);
    EXPECT_EQ(descr.absRelocations[1].section, DOFRelocation::NoSection);
    EXPECT_EQ(descr.absRelocations[1].DestSectionIdend, ".rela.text");
    ASSERT_EQ(descr.relRelocations.size(), 1u);
    EXPECT_EQ(descr.relRelocations[0].type, "R_X86_64_PC32");
    // The relative relocation in this document has no DestSectionIdend, and the missing member
    // leaves the string empty instead of failing the read.
    EXPECT_EQ(descr.relRelocations[0].DestSectionIdend, "");
    ASSERT_EQ(descr.externals.size(), 1u);
    EXPECT_EQ(descr.externals[0].offsetAddr, 1u);
    EXPECT_EQ(descr.externals[0].type, 2);
    // s is listed twice; the map keeps one entry, and the later offset 2 replaces 1.
    ASSERT_EQ(descr.specialSymbols.count("s"), 1u);
    EXPECT_EQ(descr.specialSymbols["s"].offsetAddr, 2u);
    EXPECT_EQ(descr.undefinedSymbols.size(), 2u);
    EXPECT_EQ(descr.weakExternals.size(), 1u);
}

TEST_F(ReadModule, AbsentMembersReadEmpty)
{
    ASSERT_TRUE(read("  MainFunc: \"\"\n")) << error;
    EXPECT_TRUE(descr.code.empty());
    EXPECT_TRUE(sections.empty());
    EXPECT_TRUE(descr.absRelocations.empty());
    EXPECT_TRUE(descr.relRelocations.empty());
}

// Numbers arrive as floats in the binary copy: whole values up to 2^53 read
// exactly, larger ones cannot be trusted.
TEST_F(ReadModule, RelocationNumbers)
{
    struct Case
    {
        const char* member;
        bool ok;
        std::int64_t addend;
        std::uint64_t offset;
    };
    // The first offset is 2^53 and is accepted; the next, 2^53 + 2, is refused although a double
    // could hold it, because the accepted range ends at 2^53. 18446744073709551612 is 2^64 - 4,
    // the unsigned form of -4: it is refused, while -4 is accepted both as a number and as text.
    const Case cases[] = {
        {"offset: 9007199254740992, addend: 0", true, 0, 9007199254740992ull},
        {"offset: 9007199254740994, addend: 0", false, 0, 0},
        {"offset: 1, addend: 18446744073709551612", false, 0, 0},
        {"offset: 1, addend: \"-4\"", true, -4, 1},
        {"offset: 1, addend: -4", true, -4, 1},
        {"offset: 1.5, addend: 0", false, 0, 0},
        {"offset: abc, addend: 0", false, 0, 0},
        {"offset: [1], addend: 0", false, 0, 0},
    };
    for (const Case& c : cases) {
        const bool ok = read(QByteArray("  RelocationRel:\n    - {ident: g, section: 2, type: R_X86_64_PC32, ")
                             + c.member + "}\n");
        EXPECT_EQ(ok, c.ok) << c.member << " " << error;
        if (ok && c.ok) {
            EXPECT_EQ(descr.relRelocations[0].addend, c.addend) << c.member;
            EXPECT_EQ(descr.relRelocations[0].offset, c.offset) << c.member;
        }
    }
}

TEST_F(ReadModule, RefusesForeignRelocations)
{
    const char* types[] = {"R_386_32", "R_386_PC32", "R_ARM_ABS32", "R_AARCH64_ABS64", ""};
    for (const char* type : types) {
        EXPECT_FALSE(read(QByteArray("  RelocationAbs:\n    - {ident: f, offset: 0, addend: 0, section: 2, type: \"")
                          + type + "\"}\n"))
            << type;
        // The message ends in a blank because Load prints the document path right after it.
        EXPECT_EQ(error, "module not built for this host ") << type;
    }
}

TEST_F(ReadModule, BadMembers)
{
    // The index 4294967296 is 2^32 and does not fit 32 bits. The section number 3000000000 exceeds
    // the signed 32-bit maximum 2147483647 and is refused here, although a relocation's section
    // may be 4294967295.
    const char* cases[] = {
        "  code_segment: x0q\n",
        "  code_segment: [x00]\n",
        "  CodeSegmentIndex: 4294967296\n",
        "  RodataSegmentIndex: {a: 1}\n",
        "  data_segment:\n    - {sectNum: 4, data: xz1}\n",
        "  data_segment:\n    - {sectNum: 3000000000, data: x00}\n",
        "  External:\n    - {ident: f, type: 2, offsetAddr: 1.25}\n",
        "  Undefined:\n    - {ident: f, type: 99999999999, offsetAddr: 0}\n",
    };
    for (const char* c : cases)
        EXPECT_FALSE(read(c)) << c;
}

} // namespace
