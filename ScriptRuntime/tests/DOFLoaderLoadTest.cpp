/*
 * Writes module documents from YAML text into a temporary folder and checks how Load walks their
 * library lists. Load reads the requested document first, descends into its libraries in the
 * listed order, and appends a module once its libraries are in, so printed paths run top-down
 * while the module list runs bottom-up. The tests compare both sequences, along with the compile
 * times, the main function name, and what remains after a failure.
 */
#include "DOFLoader.h"

#include "DofDocuments.h"
#include "FdCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace {

// Members are public because the lambdas in Failures reach them through a LoadTest reference,
// which protected access from a derived test class would not allow.
class LoadTest : public ::testing::Test
{
public:
    // A module with the given libraries ("name:time" each) and main members.
    void module(const char* name, std::int64_t time, const QList<QByteArray>& libraries = {},
                const QByteArray& mainYaml = "  MainFunc: \"\"\n")
    {
        QByteArray yaml = "main:\n" + mainYaml;
        if (!libraries.isEmpty()) {
            yaml += "LibDependense:\n";
            for (const QByteArray& library : libraries) {
                const QList<QByteArray> parts = library.split(':');
                yaml += "  - {ident: " + parts[0] + ", compileTime: " + parts[1] + "}\n";
            }
        }
        yaml += "CompileTime: " + QByteArray::number(qint64(time)) + "\n";
        ASSERT_TRUE(DofDocuments::write(base(), QString("DOF_%1.ubjson").arg(name), yaml));
    }

    bool load(const char* name)
    {
        FdCapture capture(stdout);
        const bool ok = loader.Load(folder(), QByteArray("DOF_") + name + ".ubjson");
        output = capture.finish();
        return ok;
    }

    QString base() const { return dir.path() + sub; }
    QByteArray folder() const { return QFile::encodeName(base()); }
    QByteArray path(const char* name) const { return folder() + "/DOF_" + name + ".ubjson"; }

    std::vector<std::string> moduleNames() const
    {
        std::vector<std::string> names;
        for (const auto& m : loader.modules)
            names.push_back(m->name);
        return names;
    }

    QTemporaryDir dir;
    QString sub;
    DOFLoader loader{0, nullptr};
    QByteArray output;
};

TEST_F(LoadTest, ModuleWithoutLibraries)
{
    module("m", 42, {}, "  MainFunc: main\n  code_segment: x90c3\n  External:\n    - {ident: main, type: 2, offsetAddr: 0}\n");
    ASSERT_TRUE(load("m"));
    EXPECT_EQ(output, "DOFLoader::Load " + path("m") + "\n");
    ASSERT_EQ(loader.modules.size(), 1u);
    EXPECT_EQ(loader.modules[0]->name, "DOF_m.ubjson");
    EXPECT_EQ(loader.modules[0]->code, (std::vector<std::uint8_t>{0x90, 0xc3}));
    EXPECT_EQ(loader.compileTimes, (std::map<std::string, std::int64_t>{{"DOF_m.ubjson", 42}}));
    EXPECT_EQ(loader.mainName, "main");
}

TEST_F(LoadTest, DiamondReadsSharedLibraryTwice)
{
    module("d", 4);
    module("b", 2, {"d:4"});
    module("c", 3, {"d:4"});
    module("a", 1, {"b:2", "c:3"});
    ASSERT_TRUE(load("a")) << output.constData();
    // Libraries come before their users: d for b, then b, d again for c, then c, and a last. The
    // shared library is not deduplicated.
    EXPECT_EQ(moduleNames(), (std::vector<std::string>{"DOF_d.ubjson", "DOF_b.ubjson", "DOF_d.ubjson",
                                                        "DOF_c.ubjson", "DOF_a.ubjson"}));
    EXPECT_EQ(output, "DOFLoader::Load " + path("a") + "\nDOFLoader::Load " + path("b") + "\nDOFLoader::Load "
                          + path("d") + "\nDOFLoader::Load " + path("c") + "\nDOFLoader::Load " + path("d") + "\n");
}

TEST_F(LoadTest, Failures)
{
    struct Case
    {
        const char* what;
        std::function<void(LoadTest&)> make;
        QByteArray expectedTail; // after the first "DOFLoader::Load" line
        // Modules that remain in the loader after the failure, in load order.
        std::vector<std::string> modules;
    };
    const Case cases[] = {
        {"library rebuilt",
         [](LoadTest& t) {
             // lib is stamped 7 but top was compiled against 6. lib itself loads, so it remains in
             // the module list; top does not.
             t.module("lib", 7);
             t.module("top", 1, {"lib:6"});
         },
         "DOFLoader::Load %lib\nlibrary current version not equal to compiled. %top\n",
         {"DOF_lib.ubjson"}},
        {"missing library",
         [](LoadTest& t) { t.module("top", 1, {"gone:1"}); },
         "DOFLoader::Load %gone\nlibrary not found %gone\n",
         {}},
        {"cycle",
         [](LoadTest& t) {
             // top needs lib and lib needs top. The second request for top ends in the cycle
             // message without another Load line for it.
             t.module("top", 1, {"lib:2"});
             t.module("lib", 2, {"top:1"});
         },
         "DOFLoader::Load %lib\nlibrary dependency cycle %top\n",
         {}},
        {"foreign module",
         [](LoadTest& t) {
             t.module("top", 1, {},
                      "  RelocationAbs:\n    - {ident: f, DestSectionIdend: \".rel.text\", offset: 0, addend: 0, "
                      "section: 4294967295, type: R_386_32}\n");
         },
         "DOFLoader::Load module not built for this host %top\n",
         {}},
        {"huge offset",
         [](LoadTest& t) {
             t.module("top", 1, {},
                      "  RelocationRel:\n    - {ident: f, offset: 18446744073709551615, addend: 0, "
                      "section: 1, type: R_X86_64_PC32}\n");
         },
         "DOFLoader::Load bad value of offset %top\n",
         {}},
        {"unsafe library name",
         [](LoadTest& t) { t.module("top", 1, {"\"../x\":1"}); },
         "DOFLoader::Load %../x\nlibrary not found %../x\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c refers into the array, so &c - cases is its index, and the first case uses folder /0.
        // A separate folder keeps the files of one case from satisfying the lookups of the next.
        sub = QString("/") + QString::number(&c - cases);
        QDir().mkpath(base());
        DOFLoader local(0, nullptr);
        c.make(*this);
        FdCapture capture(stdout);
        const bool ok = local.Load(folder(), "DOF_top.ubjson");
        const QByteArray out = capture.finish();
        EXPECT_FALSE(ok);
        // The replacements depend on this order: %lib first becomes the folder plus /DOF_lib, then
        // DOF_lib before a line end gains .ubjson. The first line already carries its extension,
        // so the second step leaves it alone.
        QByteArray expected = "DOFLoader::Load " + path("top") + "\n" + c.expectedTail;
        expected.replace("%", folder() + "/DOF_");
        for (const char* n : {"lib", "top", "gone", "../x"}) {
            expected.replace(QByteArray("DOF_") + n + "\n", QByteArray("DOF_") + n + ".ubjson\n");
        }
        EXPECT_EQ(out, expected) << out.constData() << "---\n" << expected.constData();
        std::vector<std::string> names;
        for (const auto& m : local.modules)
            names.push_back(m->name);
        EXPECT_EQ(names, c.modules);
    }
}

TEST_F(LoadTest, EmptyMainFuncKeepsLibrarysName)
{
    module("lib", 2, {}, "  MainFunc: libmain\n  code_segment: xc3\n  External:\n    - {ident: libmain, type: 2, offsetAddr: 0}\n");
    module("top", 1, {"lib:2"});
    ASSERT_TRUE(load("top"));
    // The empty MainFunc of top does not overwrite the name its library set before.
    EXPECT_EQ(loader.mainName, "libmain");
}

TEST_F(LoadTest, DataSegmentsOfOneSectionLaterWins)
{
    module("m", 1, {}, "  data_segment:\n    - {sectNum: 4, data: x4142}\n    - {sectNum: 4, data: x43}\n"
                       "    - {sectNum: 5, data: x}\n");
    ASSERT_TRUE(load("m"));
    const DOFDescr& m = *loader.modules[0];
    // Section 4 appears twice: x4142 has two bytes, the later x43 has one, and both content and
    // size must come from the later entry. A bare x still registers section 5, with size 0.
    ASSERT_EQ(m.sections.size(), 2u);
    EXPECT_EQ(m.sections.at(4)[0], 0x43);
    EXPECT_EQ(m.sectionSizes.at(4), 1u);
    EXPECT_EQ(m.sectionSizes.at(5), 0u);
}

TEST_F(LoadTest, DocumentThatIsNotAMap)
{
    QFile file(base() + "/DOF_m.ubjson");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    EXPECT_FALSE(load("m"));
    // There, but no module: not reported as missing.
    EXPECT_TRUE(output.endsWith("DOFLoader::Load not a module document (no map) " + path("m") + "\n")) << output.constData();
    EXPECT_TRUE(loader.modules.empty());
}

} // namespace

namespace {

// Each library names the next one twice: 2^14 reads without a bound.
TEST_F(LoadTest, LibrariesNamedOverAndOverAreBounded)
{
    const int depth = 14;
    module("l14", 1);
    // With two mentions per level, l1 is asked for twice, l2 four times, and l14 would be asked
    // for 16384 times. The mentions carry compile time 1, matching the documents, so no version
    // mismatch stops the load first.
    for (int i = depth - 1; i >= 0; --i) {
        const QByteArray next = "l" + QByteArray::number(i + 1) + ":1";
        module(("l" + QByteArray::number(i)).constData(), 1, {next, next});
    }
    EXPECT_FALSE(load("l0"));
    EXPECT_TRUE(output.contains("\nDOFLoader::Load too many library reads ")) << output.right(300).constData();
    // The limit message contains the counted prefix too, so the number of matches can exceed the
    // number of documents read.
    EXPECT_LE(output.count("DOFLoader::Load "), DOFLoader::MaxDocumentReads + 2);
}

} // namespace
