/*
 * Checks how DOFLoader places a module's code and applies relocations to it. The fixture's link
 * joins a small fixed module with the relocation text of a test, writes the document, loads and
 * links it, and keeps the printed output. The tests then read the patched bytes back from code or
 * data and compare them with addresses computed from the block starts. They cover values that are
 * written, entries that are passed over, failures with their messages, and what the loader does
 * afterwards.
 */
#include "DOFLoader.h"

#include "DofDocuments.h"
#include "FdCapture.h"

#include "runtime/CoreStandartLibrary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

namespace {

// 32 zero bytes of code, section 2; data section 4 holds 8 bytes.
const QByteArray kModule = "  CodeSegmentIndex: 2\n"
                           "  RodataSegmentIndex: 4\n"
                           "  code_segment: x0000000000000000000000000000000000000000000000000000000000000000\n"
                           "  data_segment:\n    - {sectNum: 4, data: x1111111111111111}\n"
                           "  External:\n"
                           "    - {ident: main, type: 2, offsetAddr: 16}\n"
                           "    - {ident: _Initialize_Velmar_DOF_m, type: 2, offsetAddr: 24}\n"
                           "    - {ident: both, type: 2, offsetAddr: 8}\n"
                           "  Undefined:\n    - {ident: both, type: 0, offsetAddr: 0}\n"
                           "  SpecialSym:\n    - {ident: local, type: 1, offsetAddr: 2}\n"
                           "  MainFunc: main\n";

// Builds a relocation list with a single entry. An empty ident leaves only the section to relocate
// against, as in the tests that expect the section start plus the addend.
std::string rel(const char* list, const char* ident, const char* dest, int offset, int addend, long long section,
                const char* type)
{
    return std::string("  ") + list + ":\n    - {ident: \"" + ident + "\", DestSectionIdend: \"" + dest
        + "\", offset: " + std::to_string(offset) + ", addend: " + std::to_string(addend)
        + ", section: " + std::to_string(section) + ", type: " + type + "}\n";
}

class LinkRules : public ::testing::Test
{
protected:
    // Each call writes the document under the same name and replaces the loader, so a test can
    // link several times and no patched bytes carry over from the previous call.
    bool link(const std::string& relocations)
    {
        const QByteArray yaml = "main:\n" + kModule + QByteArray::fromStdString(relocations) + "CompileTime: 1\n";
        if (!DofDocuments::write(dir.path(), "DOF_m.ubjson", yaml))
            return false;
        loader = std::make_unique<DOFLoader>(0, nullptr);
        // A table entry not implemented (yet) resolves nothing.
        RuntimeEntry unbound;
        unbound.name = "entry_without_address";
        loader->coreLibrary->addEntry(unbound);
        // Capturing starts after the loader is built, so output holds what Load and Link print and
        // nothing from the constructor.
        FdCapture capture(stdout);
        const bool loaded = loader->Load(QFile::encodeName(dir.path()), "DOF_m.ubjson");
        const bool ok = loaded && loader->Link();
        output = capture.finish();
        return ok;
    }

    // Needs a module to have been loaded, since back() on an empty list is undefined. The address
    // helpers below rest on it as well.
    DOFDescr& module() { return *loader->modules.back(); }
    std::uintptr_t base() { return reinterpret_cast<std::uintptr_t>(module().codeMemory.data()); }
    std::uintptr_t data() { return reinterpret_cast<std::uintptr_t>(module().sections.at(4)); }
    // Copies the bytes out because a relocation may sit at an unaligned offset; reading through a
    // cast pointer would not be valid there.
    std::uint64_t word64(std::size_t offset)
    {
        std::uint64_t v = 0;
        std::memcpy(&v, module().codeMemory.data() + offset, 8);
        return v;
    }
    std::int32_t word32(std::size_t offset)
    {
        std::int32_t v = 0;
        std::memcpy(&v, module().codeMemory.data() + offset, 4);
        return v;
    }
    std::uintptr_t runtime(const char* name)
    {
        return reinterpret_cast<std::uintptr_t>(loader->runtimeSymbols.at(name).address);
    }

    QTemporaryDir dir;
    std::unique_ptr<DOFLoader> loader;
    QByteArray output;
};

TEST_F(LinkRules, EmptyRelocationsCopyCodeAndFindEntryPoints)
{
    ASSERT_TRUE(link("")) << output.constData();
    EXPECT_EQ(std::memcmp(module().codeMemory.data(), module().code.data(), 32), 0);
    // main is declared at offset 16 and the initializer at 24, so both are expected as block start
    // plus offset.
    EXPECT_EQ(loader->pmain, base() + 16);
    EXPECT_EQ(loader->initializers, (std::vector<std::uintptr_t>{base() + 24}));
    // The module lists this name as both external and undefined, and such a name must not become a
    // global symbol.
    EXPECT_EQ(loader->globalSymbols.count("both"), 0u);
    EXPECT_TRUE(output.endsWith("pmain=" + QByteArray::number(qulonglong(base() + 16), 16) + "\n"));
}

TEST_F(LinkRules, CodeRelocations)
{
    // Without a symbol the value is the start of section 4 plus the addend 3.
    ASSERT_TRUE(link(rel("RelocationAbs", "", ".rela.text", 0, 3, 4, "R_X86_64_64"))) << output.constData();
    EXPECT_EQ(word64(0), data() + 3);
    // main is at 16 and the addend is 1, hence 17 past the block start.
    ASSERT_TRUE(link(rel("RelocationAbs", "main", ".rela.text", 0, 1, 4294967295, "R_X86_64_64")));
    EXPECT_EQ(word64(0), base() + 17);
    // local has offset 2 in section 4, so the value is taken from the data block and written at
    // code offset 8.
    ASSERT_TRUE(link(rel("RelocationAbs", "local", ".rela.text", 8, 0, 4, "R_X86_64_64")));
    EXPECT_EQ(word64(8), data() + 2);
    // Section 2 is the code itself, so the addend 16 counts from the block start.
    ASSERT_TRUE(link(rel("RelocationAbs", "", ".rela.text", 0, 16, 2, "R_X86_64_64")));
    EXPECT_EQ(word64(0), base() + 16);
    ASSERT_TRUE(link(rel("RelocationAbs", "__divdi3", ".rela.text", 0, 0, 4294967295, "R_X86_64_64")));
    EXPECT_EQ(word64(0), runtime("__divdi3"));
    ASSERT_TRUE(link(rel("RelocationRel", "main", ".rela.text", 4, -4, 4294967295, "R_X86_64_PLT32")));
    // A relative value is target plus addend minus place: (base + 16) - 4 - (base + 4) = 8,
    // whatever the base is.
    EXPECT_EQ(word32(4), 8);
    // A runtime entry lies too far away for 32 bits; 64 bits reach it.
    ASSERT_TRUE(link(rel("RelocationRel", "__divdi3", ".rela.text", 4, -4, 4294967295, "R_X86_64_PC64")));
    // The arithmetic is unsigned and wraps, which gives the right 64-bit pattern even when the
    // target lies below the place.
    EXPECT_EQ(word64(4), runtime("__divdi3") - 4 - (base() + 4));
    ASSERT_TRUE(link(rel("RelocationRel", "", "", 4, -4, 4, "R_X86_64_PC64")));
    EXPECT_EQ(word64(4), data() - 4 - (base() + 4));
}

// These relocations must let the link succeed without writing anything. The first differs from the
// jump table case below in naming section 3 instead of the code section 2.
TEST_F(LinkRules, PassedOver)
{
    const std::string cases[] = {
        rel("RelocationAbs", "", ".rela.rodata", 0, 5, 3, "R_X86_64_64"),
        rel("RelocationAbs", "", ".rela.debug_info", 0, 5, 4, "R_X86_64_32"),
        rel("RelocationRel", "", ".rela.eh_frame", 0, 0, 9, "R_X86_64_PC32"),
    };
    for (const std::string& c : cases) {
        ASSERT_TRUE(link(c)) << c << output.constData();
        // The code starts as zeros and the data as 0x11 bytes, so a stray write of a nonzero value
        // to either place would show.
        EXPECT_EQ(word64(0), 0u) << c;
        EXPECT_EQ(std::memcmp(module().sections.at(4), "\x11\x11\x11\x11\x11\x11\x11\x11", 8), 0) << c;
    }
}

// Here the place is in the data section and the target in the code: entry 0 of the table must hold
// the block start plus 12.
TEST_F(LinkRules, RodataJumpTable)
{
    ASSERT_TRUE(link(rel("RelocationAbs", "", ".rela.rodata", 0, 12, 2, "R_X86_64_64"))) << output.constData();
    std::uint64_t entry = 0;
    std::memcpy(&entry, module().sections.at(4), 8);
    EXPECT_EQ(entry, base() + 12);
}

TEST_F(LinkRules, Failures)
{
    struct Case
    {
        std::string relocation;
        const char* line;
    };
    // The two cases past the block turn on the 8 bytes an R_X86_64_64 value takes: 25 + 8 = 33
    // exceeds the 32 bytes of code, and 4 + 8 = 12 exceeds the 8 bytes of data. In the case that
    // does not fit, main's absolute address is too large for 32 bits.
    const Case cases[] = {
        {rel("RelocationAbs", "nowhere", ".rela.text", 0, 0, 4294967295, "R_X86_64_64"),
         "DOFLoader::Link unresolved symbol nowhere: symbol nowhere type R_X86_64_64 offset 0"},
        {rel("RelocationAbs", "entry_without_address", ".rela.text", 0, 0, 4294967295, "R_X86_64_64"),
         "DOFLoader::Link unresolved symbol entry_without_address: symbol entry_without_address type R_X86_64_64 "
         "offset 0"},
        {rel("RelocationAbs", "local", ".rela.text", 0, 0, 7, "R_X86_64_64"),
         "DOFLoader::Link no section 7: symbol local type R_X86_64_64 offset 0"},
        {rel("RelocationRel", "", "", 0, 0, 0, "R_X86_64_PC32"),
         "DOFLoader::Link no section 0: symbol  type R_X86_64_PC32 offset 0"},
        {rel("RelocationAbs", "main", ".rela.text", 25, 0, 4294967295, "R_X86_64_64"),
         "DOFLoader::Link place past its block: symbol main type R_X86_64_64 offset 25"},
        {rel("RelocationAbs", "main", ".rela.text", 0, 0, 4294967295, "R_X86_64_32"),
         "DOFLoader::Link value does not fit: symbol main type R_X86_64_32 offset 0"},
        {rel("RelocationAbs", "main", ".rela.text", 0, 0, 4294967295, "R_X86_64_GOT32"),
         "DOFLoader::Link unknown type: symbol main type R_X86_64_GOT32 offset 0"},
        {rel("RelocationAbs", "", ".rela.rodata", 4, 0, 2, "R_X86_64_64"),
         "DOFLoader::Link place past its block: symbol  type R_X86_64_64 offset 4"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(link(c.relocation)) << c.relocation;
        // Matching the end of the output requires the failure to be the last thing printed, while
        // earlier progress lines stay free to change.
        EXPECT_TRUE(output.endsWith(QByteArray(c.line) + "\n")) << output.constData();
        // The block stays placed, writable, until the loader goes.
        EXPECT_NE(module().codeMemory.data(), nullptr);
        EXPECT_FALSE(module().codeMemory.isExecutable());
    }
}

TEST_F(LinkRules, DestructorReleasesBlocks)
{
    ASSERT_TRUE(link(""));
    // Started after the link, so the exact comparison covers only what the destructor prints.
    FdCapture capture(stdout);
    loader.reset();
    EXPECT_EQ(capture.finish(), "DOFLoader::PrepareExecute DOFLoader::~DOFLoader()\n");
}

} // namespace

namespace {

TEST_F(LinkRules, FailedLinkNeverRuns)
{
    // Whatever pmain holds, code of a failed link is never called.
    EXPECT_FALSE(link(rel("RelocationAbs", "nowhere", ".rela.text", 0, 0, 4294967295, "R_X86_64_64")));
    // The failed link has already printed its message, so the text compared here comes from
    // RunMain alone.
    FdCapture capture(stdout);
    loader->RunMain();
    EXPECT_EQ(capture.finish(), "DOFLoader::RunMain no main function\n");
}

} // namespace
