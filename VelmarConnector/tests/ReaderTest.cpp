// The configuration reader objects, through their vtables and through Invoke.
#include "ReaderDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <fstream>

namespace {

std::string dataFile(const char* name)
{
    return std::string(SCADA_TEST_DATA_DIR) + "/" + name;
}

// Widens byte by byte, which is right for ASCII only. Texts beyond ASCII are built from u""
// literals in the tests that need them.
vcom::Bstr bstr(const std::string& ascii)
{
    return vcom::Bstr(u16(ascii).c_str());
}

// Runs its tests twice, with parameter 0 through the vtable and 1 through Invoke. Every test gets
// a fresh driver and a fresh reader, so no document carries over from one test to the next.
class ReaderTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        driver = GetParam() == 0 ? ReaderDriver::vtable() : ReaderDriver::invoke();
        ASSERT_EQ(ModuleApi::shared().create(CLSID_VelmarConfigure, IID_IVelmarConfigure, configure.out()), S_OK);
    }

    // The temporary string lives until the end of the full expression, so its borrowed pointer
    // stays valid during the call.
    HRESULT read(const std::string& path) { return driver->readYaml(configure.get(), bstr(path).get()); }

    // Returns through a parameter because ASSERT_EQ needs a function that returns void.
    void root(vcom::ComPtr<IConfTreeNode>& out) { ASSERT_EQ(driver->rootNode(configure.get(), out.out()), S_OK); }

    // The node at a path of member names separated by '/'; null when absent.
    void at(const std::string& path, vcom::ComPtr<IConfTreeNode>& out)
    {
        root(out);
        // For "numbers/comma" the first pass finds the slash at 7, takes "numbers" and moves pos
        // to 8. The second finds no slash, takes "comma" and sets pos to 13, the length, which
        // ends the loop. An empty path gives the root.
        size_t pos = 0;
        while (out && pos < path.size()) {
            size_t end = path.find('/', pos);
            std::string name = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            vcom::ComPtr<IConfTreeNode> next;
            ASSERT_EQ(driver->byIdent(out.get(), bstr(name).get(), next.out()), S_OK) << name;
            // Moves the reference without counting it again. The parent is replaced only after the
            // lookup that needed it. When the member is absent, out becomes null and the loop
            // stops there.
            out.attach(next.detach());
            pos = end == std::string::npos ? path.size() : end + 1;
        }
    }

    // The tree as JSON: maps, lists and every scalar as its text.
    QJsonValue walk(IConfTreeNode* n)
    {
        // Both questions are asked before any branch, and a node that is neither map nor list is
        // read as text. An empty document or a null therefore comes out as an empty string.
        VARIANT_BOOL isMap = 0, isList = 0;
        EXPECT_EQ(driver->hasMap(n, &isMap), S_OK);
        EXPECT_EQ(driver->hasList(n, &isList), S_OK);
        if (isMap) {
            QJsonObject o;
            // The cursor of a new node stands at the end, so without the reset the loop would stop
            // at once and give an empty object.
            EXPECT_EQ(driver->resetMap(n), S_OK);
            for (;;) {
                vcom::Bstr key;
                vcom::ComPtr<IConfTreeNode> child;
                EXPECT_EQ(driver->nextMap(n, key.out(), child.out()), S_OK);
                // The end is told by a null child with S_OK, not by an error code. Key and child
                // are declared inside the loop so that both are released before the next pass.
                if (!child)
                    break;
                o.insert(QString::fromStdU16String(key.str()), walk(child.get()));
            }
            return o;
        }
        if (isList) {
            QJsonArray a;
            EXPECT_EQ(driver->resetList(n), S_OK);
            for (;;) {
                vcom::ComPtr<IConfTreeNode> child;
                EXPECT_EQ(driver->nextList(n, child.out()), S_OK);
                if (!child)
                    break;
                a.append(walk(child.get()));
            }
            return a;
        }
        vcom::Bstr text;
        EXPECT_EQ(driver->getString(n, text.out()), S_OK);
        return QString::fromStdU16String(text.str());
    }

    // A scalar read by one of the getters, as text.
    std::string get(IConfTreeNode* n, const std::string& how)
    {
        // An unknown name in how matches no branch and ends as "failed". The getters get 99 as a
        // start value, so one that answers S_OK without writing shows up as "99", or as "?" for a
        // bool.
        HRESULT hr = E_FAIL;
        std::string out;
        if (how == "int") {
            LONG v = 99;
            hr = driver->getInt(n, &v);
            out = std::to_string(v);
        } else if (how == "u32") {
            ULONG v = 99;
            hr = driver->getUint32(n, &v);
            out = std::to_string(v);
        } else if (how == "u64") {
            ULONGLONG v = 99;
            hr = driver->getUint64(n, &v);
            out = std::to_string(v);
        } else if (how == "double") {
            double v = 99;
            hr = driver->getDouble(n, &v);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", v);
            out = buf;
            for (char& c : out)
                c = c == ',' ? '.' : c; // the test may run under a decimal comma
        } else if (how == "bool") {
            VARIANT_BOOL v = 99;
            hr = driver->getBool(n, &v);
            // Only the two defined values are accepted: VARIANT_TRUE is -1, so a plain 1 would
            // give "?".
            out = v == VARIANT_TRUE ? "TRUE" : v == VARIANT_FALSE ? "FALSE" : "?";
        } else if (how == "string") {
            vcom::Bstr v;
            hr = driver->getString(n, v.out());
            out = narrow(v.str());
        }
        // Compares with S_OK exactly, so another success code such as S_FALSE counts as failed
        // too.
        return hr == S_OK ? out : "failed";
    }

    std::unique_ptr<ReaderDriver> driver;
    vcom::ComPtr<IVelmarConfigure> configure;
};

// The generator turns the parameter into a readable suffix, so a failing run names the way in that
// broke.
INSTANTIATE_TEST_SUITE_P(Ways, ReaderTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "Vtable" : "Invoke"; });

// Uses a Python script as the independent reference: it prints its tree of the same file as JSON,
// and walk builds ours. Maps compare by key whatever their order, while lists have to agree item
// by item.
TEST_P(ReaderTest, TreeMatchesPyYaml)
{
    const std::string file = dataFile("plain.yaml");
    int status = 0;
    std::string out = runCommand(std::string(SCADA_PYTHON " " SCADA_SOURCE_DIR "/VelmarConnector/tests/peers/yaml_tree.py ") + file, &status);
    ASSERT_EQ(status, 0) << out;
    // object() gives an empty object when the output is not a JSON object, so unusable output
    // fails in the comparison.
    QJsonValue expected = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    ASSERT_EQ(read(file), S_OK);
    vcom::ComPtr<IConfTreeNode> r;
    root(r);
    QJsonValue ours = walk(r.get());
    EXPECT_EQ(ours, expected) << QJsonDocument(ours.toObject()).toJson().toStdString() << out;
}

TEST_P(ReaderTest, ScalarsAndSections)
{
    struct Case {
        const char* file;
        const char* path;
        const char* how;
        const char* expected;
    };
    // The u32 row keeps the low 32 bits: 4294967297 is 2^32 + 1, which leaves 1. A decimal comma
    // is accepted, so "12,5" gives 12.5 as a double and 12 as an int. Text that is no number,
    // lists, maps and nulls give zero or an empty string with S_OK, not an error. The quoted row
    // expects the backslashes as characters of their own, not a tab and bare quotes.
    const Case cases[] = {
        {"plain.yaml", "numbers/comma", "double", "12.5"},
        {"plain.yaml", "numbers/comma", "int", "12"},
        {"plain.yaml", "numbers/comma", "string", "12,5"},
        {"plain.yaml", "numbers/plain", "double", "12"},
        {"plain.yaml", "numbers/negative", "int", "-7"},
        {"plain.yaml", "numbers/big", "u64", "4294967297"},
        {"plain.yaml", "numbers/big", "u32", "1"},
        {"plain.yaml", "numbers/word", "int", "0"},
        {"plain.yaml", "numbers/word", "double", "0"},
        {"plain.yaml", "flags/two", "bool", "TRUE"},
        {"plain.yaml", "flags/yes_is_text", "bool", "FALSE"},
        {"plain.yaml", "a", "int", "0"},
        {"plain.yaml", "a", "string", ""},
        {"plain.yaml", "members", "double", "0"},
        {"edge.yaml", "flags/t", "bool", "TRUE"},
        {"edge.yaml", "flags/t", "int", "1"},
        {"edge.yaml", "flags/t", "string", "1"},
        {"edge.yaml", "flags/f", "string", "0"},
        {"edge.yaml", "flags/f", "double", "0"},
        {"edge.yaml", "flags/y", "bool", "FALSE"},
        {"edge.yaml", "flags/y", "int", "0"},
        {"edge.yaml", "flags/y", "string", "yes"},
        {"edge.yaml", "flags/n", "string", ""},
        {"edge.yaml", "flags/n", "u64", "0"},
        {"edge.yaml", "quoted", "string", "a\\tb \\\"c\\\""},
        {"edge.yaml", "empty", "string", ""},
        {"edge.yaml", "empty", "int", "0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(dataFile(c.file)), S_OK);
        vcom::ComPtr<IConfTreeNode> n;
        at(c.path, n);
        // A failed ASSERT inside at() leaves only that helper, so this check is needed to stop the
        // test before a null node is used.
        ASSERT_TRUE(n) << c.path;
        EXPECT_EQ(get(n.get(), c.how), c.expected) << c.file << " " << c.path << " " << c.how;
    }

    ASSERT_EQ(read(dataFile("plain.yaml")), S_OK);
    // "a" is a list of three. "members" counts 0 although it is a map with three keys, so the
    // count is not a number of map members. "A" shows that the lookup respects case, and the
    // absent "b" answers 0 with S_OK.
    const std::pair<const char*, LONG> sections[] = {{"a", 3}, {"b", 0}, {"nested", 2}, {"members", 0}, {"A", 0}};
    for (const auto& s : sections) {
        // Starts at -1 so that a count of 0 is known to have been written.
        LONG count = -1;
        EXPECT_EQ(driver->countSections(configure.get(), bstr(s.first).get(), &count), S_OK);
        EXPECT_EQ(count, s.second) << s.first;
    }
    vcom::ComPtr<IConfTreeNode> missing;
    at("b", missing);
    EXPECT_FALSE(missing) << "looking b up added nothing";
}

// Steps through a list and a map before and after a reset. The two kinds of cursor are reset
// separately, each by its own method.
TEST_P(ReaderTest, CursorsStartAtTheEnd)
{
    ASSERT_EQ(read(dataFile("plain.yaml")), S_OK);
    vcom::ComPtr<IConfTreeNode> a, members;
    at("a", a);
    at("members", members);
    ASSERT_TRUE(a && members);
    vcom::ComPtr<IConfTreeNode> item;
    EXPECT_EQ(driver->nextList(a.get(), item.out()), S_OK);
    EXPECT_FALSE(item) << "a fresh node hands out nothing before ResetListItem";
    vcom::Bstr key;
    EXPECT_EQ(driver->nextMap(members.get(), key.out(), item.out()), S_OK);
    EXPECT_FALSE(item) << "nor before ResetMapItem";
    EXPECT_EQ(driver->resetList(a.get()), S_OK);
    std::string seen;
    // Five steps over three items: the last two have to give null, so a cursor that reached the
    // end stays there and does not wrap around.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(driver->nextList(a.get(), item.out()), S_OK);
        seen += item ? get(item.get(), "string") : "-";
    }
    EXPECT_EQ(seen, "xyz--");
    EXPECT_EQ(driver->resetMap(members.get()), S_OK);
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(driver->nextMap(members.get(), key.out(), item.out()), S_OK);
        seen += item ? narrow(key.str()) + "," : "-";
    }
    EXPECT_EQ(seen, "a,ab,b,-") << "key order, not file order";
    // Two nodes of the same member keep cursors of their own.
    vcom::ComPtr<IConfTreeNode> again;
    // The cursor of the first node for "a" is at its end here. The new node has to begin at "x"
    // after its own reset, which would fail if both shared one position.
    at("a", again);
    EXPECT_EQ(driver->resetList(again.get()), S_OK);
    ASSERT_EQ(driver->nextList(again.get(), item.out()), S_OK);
    EXPECT_EQ(get(item.get(), "string"), "x");
}

TEST_P(ReaderTest, UnreadableFilesAnswerFileNotFound)
{
    QTemporaryDir dir;
    const std::string empty = dir.filePath("empty.yaml").toStdString();
    // Opening and closing the stream is enough to create a file of zero length.
    std::ofstream(empty).close();
    const std::string missing = dir.filePath("missing.yaml").toStdString();
    struct Case {
        std::string path;
        const char* reason;
    };
    // The three causes share one result code, so the reason in brackets is what tells them apart.
    const Case cases[] = {{missing, "(No such file or directory)"}, {empty, "(the file is empty and cannot be mapped)"},
                          {dir.path().toStdString(), "(Is a directory)"}};
    for (const Case& c : cases) {
        const std::string expected = "Cannot open configuration file: " + c.path + " " + c.reason;
        // The two ways in report the description differently: a direct call leaves it in the
        // thread's error object, while Invoke puts it into EXCEPINFO. Each branch fetches the text
        // from its own place and expects the same words.
        if (GetParam() == 0) {
            EXPECT_EQ(read(c.path), HRESULT(0x80070002u)) << c.path;
            vcom::ComPtr<IErrorInfo> info;
            // Has to come right after the failed read, before another call can replace the
            // thread's error object. Fetching it also clears it, so the next case cannot pass on
            // an old description.
            ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
            vcom::Bstr text, source;
            // Starts as a GUID other than null, so the comparison with GUID_NULL proves that
            // GetGUID wrote to it.
            GUID g = IID_IDispatch;
            info->GetDescription(text.out());
            info->GetSource(source.out());
            info->GetGUID(&g);
            EXPECT_EQ(narrow(text.str()), expected);
            EXPECT_EQ(source.get(), nullptr);
            EXPECT_EQ(g, GUID_NULL);
        } else {
            vcom::Bstr path = bstr(c.path);
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = path.get();
            EXCEPINFO e;
            std::memset(&e, 0, sizeof e);
            // Because e is passed in, invokeByName returns DISP_E_EXCEPTION untranslated and
            // leaves both strings to the test. The description is taken over by a Bstr below and
            // the source is freed by hand.
            EXPECT_EQ(invokeByName(configure.get(), "ReadYaml", {arg}, nullptr, &e), DISP_E_EXCEPTION);
            EXPECT_EQ(e.scode, HRESULT(0x80070002u));
            vcom::Bstr text = vcom::Bstr::attach(e.bstrDescription);
            SysFreeString(e.bstrSource);
            EXPECT_EQ(narrow(text.str()), expected);
        }
    }
    // A failed read leaves an empty document, not an unusable one.
    vcom::ComPtr<IConfTreeNode> r;
    root(r);
    // Starts at true, so the false expected below has to come from the call.
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(driver->hasMap(r.get(), &has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);
}

// Takes nodes from one document, replaces the document, then releases the reader. The old nodes
// must still read and iterate, so they have to keep their document alive by themselves and not
// through the reader.
TEST_P(ReaderTest, NodesOutliveRereadAndTheirReader)
{
    QTemporaryDir dir;
    const std::string second = dir.filePath("second.yaml").toStdString();
    std::ofstream(second) << "other: 5\n";
    ASSERT_EQ(read(dataFile("plain.yaml")), S_OK);
    vcom::ComPtr<IConfTreeNode> comma, a;
    at("numbers/comma", comma);
    at("a", a);
    ASSERT_EQ(read(second), S_OK);
    vcom::ComPtr<IConfTreeNode> other, old;
    at("other", other);
    at("a", old);
    // The new document is in use while nodes of the first one still give their old values, so both
    // exist side by side.
    EXPECT_EQ(get(other.get(), "int"), "5");
    EXPECT_FALSE(old) << "a second ReadYaml replaces the document";
    EXPECT_EQ(get(comma.get(), "string"), "12,5");
    configure.reset();
    EXPECT_EQ(get(comma.get(), "double"), "12.5");
    // Moving through the list creates a further node after the reader is gone, which asks more of
    // the old document than reading a value already held.
    EXPECT_EQ(driver->resetList(a.get()), S_OK);
    vcom::ComPtr<IConfTreeNode> x;
    ASSERT_EQ(driver->nextList(a.get(), x.out()), S_OK);
    EXPECT_EQ(get(x.get(), "string"), "x");
}

TEST_P(ReaderTest, NullOutPointersAnswerEPointer)
{
    ASSERT_EQ(read(dataFile("plain.yaml")), S_OK);
    vcom::ComPtr<IConfTreeNode> n;
    at("members", n);
    ASSERT_TRUE(n);
    vcom::Bstr name = bstr("a");
    IConfTreeNode* in = n.get();
    // The calls run while the array is being built, and their codes are compared afterwards, so
    // one wrong answer does not hide the rest. The getters are called on a map, which has no
    // scalar value, and a null pointer still has to give E_POINTER.
    const std::pair<const char*, HRESULT> results[] = {
        {"GetCountSections", driver->countSections(configure.get(), name.get(), nullptr)},
        {"GetRootNode", driver->rootNode(configure.get(), nullptr)},
        {"CheckHasListElements", driver->hasList(in, nullptr)},
        {"CheckHasMapElements", driver->hasMap(in, nullptr)},
        {"GetNextListItem", driver->nextList(in, nullptr)},
        {"GetMapItemByIdent", driver->byIdent(in, name.get(), nullptr)},
        {"GetInt", driver->getInt(in, nullptr)},
        {"GetUint64", driver->getUint64(in, nullptr)},
        {"GetUint32", driver->getUint32(in, nullptr)},
        {"GetDouble", driver->getDouble(in, nullptr)},
        {"GetString", driver->getString(in, nullptr)},
        {"GetBool", driver->getBool(in, nullptr)},
    };
    for (const auto& r : results)
        EXPECT_EQ(r.second, E_POINTER) << r.first;
    EXPECT_EQ(driver->resetMap(in), S_OK);
    vcom::ComPtr<IConfTreeNode> item;
    // The key is the one out pointer here that may be null: the item still arrives and the cursor
    // still moves.
    EXPECT_EQ(driver->nextMap(in, nullptr, item.out()), S_OK) << "the key may be left out";
    EXPECT_TRUE(item);
}

// A node created straight from its class has no document behind it. It has to behave like an empty
// value: zeros, empty text, false, no items and no members, with S_OK throughout.
TEST_P(ReaderTest, UnboundNodeAnswersEmpty)
{
    vcom::ComPtr<IConfTreeNode> n;
    ASSERT_EQ(ModuleApi::shared().create(CLSID_ConfTreeNode, IID_IConfTreeNode, n.out()), S_OK);
    for (const char* how : {"int", "u32", "u64", "double"})
        EXPECT_EQ(get(n.get(), how), "0") << how;
    EXPECT_EQ(get(n.get(), "string"), "");
    EXPECT_EQ(get(n.get(), "bool"), "FALSE");
    vcom::ComPtr<IConfTreeNode> item;
    EXPECT_EQ(driver->resetList(n.get()), S_OK);
    EXPECT_EQ(driver->nextList(n.get(), item.out()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(driver->resetMap(n.get()), S_OK);
    EXPECT_EQ(driver->nextMap(n.get(), nullptr, item.out()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(driver->byIdent(n.get(), bstr("a").get(), item.out()), S_OK);
    EXPECT_FALSE(item);
}

TEST_P(ReaderTest, TextsCrossThroughTheThreadCodePage)
{
    QTemporaryDir dir;
    // "Имя: Значение" in Windows-1251, under a file name in Windows-1251 too.
    const std::string key = "\xC8\xEC\xFF";
    const std::string value = "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5";
    const std::string path = dir.path().toStdString() + "/\xF4.yaml";
    std::ofstream(path) << key << ": " << value << "\n";
    std::u16string widePath = u16(dir.path().toStdString()) + u"/ф.yaml";
    // Works only if the path is converted to the same single byte that the file was created with.
    // The test relies on 1251 being the thread's code page at this point, since it does not set it
    // beforehand.
    ASSERT_EQ(driver->readYaml(configure.get(), vcom::Bstr(widePath.c_str()).get()), S_OK);
    vcom::ComPtr<IConfTreeNode> r, n;
    root(r);
    ASSERT_EQ(driver->byIdent(r.get(), vcom::Bstr(u"Имя").get(), n.out()), S_OK);
    ASSERT_TRUE(n);
    vcom::Bstr text;
    ASSERT_EQ(driver->getString(n.get(), text.out()), S_OK);
    EXPECT_EQ(text.str(), u"Значение");

    // A text the code page cannot hold is refused, not passed on half converted.
    ASSERT_TRUE(vcomSetThreadAnsiCodePage(20127));
    EXPECT_EQ(driver->readYaml(configure.get(), vcom::Bstr(widePath.c_str()).get()), E_INVALIDARG);
    EXPECT_EQ(driver->byIdent(r.get(), vcom::Bstr(u"Имя").get(), n.out()), E_INVALIDARG);
    EXPECT_EQ(driver->getString(r.get(), text.out()), S_OK) << "a map's text is empty";
    // The setting belongs to the thread, and later tests run on the same one, so it has to be put
    // back.
    ASSERT_TRUE(vcomSetThreadAnsiCodePage(1251));
    // Removed by its byte path, since the name is not valid UTF-8 and a cleanup that goes through
    // QString might not match it.
    std::remove(path.c_str());
}

// The process locale of a host with a decimal comma; made with localedef
// into a temporary folder when the system does not have it.
class LocaleTest : public ReaderTest
{
protected:
    // Runs once before the first test of the suite, and so before its first setlocale call.
    static void SetUpTestSuite() { makeCommaLocales(); }

    // The locale is process-wide, and TearDown also runs after a failed or skipped test, so the
    // comma does not leak into other tests.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Values given to ReaderTest do not extend to a derived fixture, so this suite needs its own list.
INSTANTIATE_TEST_SUITE_P(Ways, LocaleTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "Vtable" : "Invoke"; });

TEST_P(LocaleTest, NumbersReadTheSameUnderADecimalComma)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("n.yaml").toStdString();
    std::ofstream(file) << "comma: 12,5\npoint: 12.5\nint: 12\n";
    for (const char* loc : commaLocales) {
        // setlocale answers null for a locale it cannot load. The test is then skipped, because
        // staying in the old locale would prove nothing.
        if (!std::setlocale(LC_ALL, loc))
            GTEST_SKIP() << "locale " << loc << " is missing and localedef could not make it";
        // Makes sure that the comma is really in force; otherwise the checks below would pass
        // without testing anything.
        ASSERT_EQ(std::localeconv()->decimal_point[0], ',') << loc;
        ASSERT_EQ(read(file), S_OK);
        for (const char* path : {"comma", "point"}) {
            vcom::ComPtr<IConfTreeNode> n;
            at(path, n);
            double d = 0;
            LONG i = 0;
            ASSERT_EQ(driver->getDouble(n.get(), &d), S_OK);
            ASSERT_EQ(driver->getInt(n.get(), &i), S_OK);
            // Exact comparison is fine here because 12.5 has an exact binary form. The int drops
            // the fraction in both spellings.
            EXPECT_EQ(d, 12.5) << loc << " " << path;
            EXPECT_EQ(i, 12) << loc << " " << path;
        }
    }
}

} // namespace

namespace {

// A variant of a type whose value fill sets; it owns nothing.
template <class Fill>
VARIANT variant(int vt, Fill fill)
{
    // The type is set before fill runs, so fill only has to store the value. What it stores is
    // borrowed, so the variants are not cleared and their sources have to outlive them.
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(vt);
    fill(v);
    return v;
}

// What Invoke makes of the arguments it is given.
TEST(InvokeTest, ArgumentsNamesAndCodes)
{
    vcom::ComPtr<IVelmarConfigure> c;
    ASSERT_EQ(ModuleApi::shared().create(CLSID_VelmarConfigure, IID_IVelmarConfigure, c.out()), S_OK);
    vcom::Bstr path = bstr(dataFile("plain.yaml"));
    ASSERT_EQ(c->ReadYaml(path.get()), S_OK);

    struct Names {
        std::vector<std::u16string> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    // The first id is the member's DISPID and the following ones are parameter positions, so
    // SectionIdent gives 1 and SectionCount 0 whatever order they are asked in. Case does not
    // matter, but a shortened name is not found. One unknown name fails the whole lookup, yet the
    // known ids are still filled in. GetInt belongs to the node class and is unknown to the
    // reader.
    const Names lookups[] = {
        {{u"GETCOUNTSECTIONS"}, S_OK, {2}},
        {{u"getRootNode"}, S_OK, {4}},
        {{u"GetCountSections", u"sectionident", u"SectionCount"}, S_OK, {2, 1, 0}},
        {{u"GetCountSections", u"nothing"}, DISP_E_UNKNOWNNAME, {2, DISPID_UNKNOWN}},
        {{u"GetInt"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"ReadYam"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
    };
    for (const Names& l : lookups) {
        // GetIDsOfNames takes pointers to writable text, so copies are passed. They must not be
        // resized after their addresses are collected.
        std::vector<std::u16string> copies = l.names;
        std::vector<LPOLESTR> ptrs;
        for (auto& n : copies)
            ptrs.push_back(n.data());
        // The value 1234 shows up in the comparison if the lookup leaves a slot unwritten.
        std::vector<DISPID> ids(ptrs.size(), 1234);
        EXPECT_EQ(c->GetIDsOfNames(GUID_NULL, ptrs.data(), UINT(ptrs.size()), 0, ids.data()), l.hr) << narrow(l.names[0]);
        EXPECT_EQ(ids, l.ids) << narrow(l.names[0]);
    }
    LPOLESTR one[] = {const_cast<LPOLESTR>(u"ReadYaml")};
    DISPID id = 0;
    EXPECT_EQ(c->GetIDsOfNames(IID_IDispatch, one, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(c->GetIDsOfNames(GUID_NULL, one, 1, 0, nullptr), E_POINTER);

    // GetCountSections(out SectionCount, in SectionIdent), arguments last first.
    LONG count = -1;
    vcom::Bstr a = bstr("a");
    VARIANT name = variant(VT_BSTR, [&](VARIANT& v) { v.bstrVal = a.get(); });
    VARIANT countRef = variant(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = &count; });
    VARIANT countByValue = variant(VT_I4, [](VARIANT&) {});
    VARIANT i2 = variant(VT_I2, [](VARIANT& v) { v.iVal = 3; });
    VARIANT nameRef = variant(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = &name; });
    VARIANT dispatch = variant(VT_DISPATCH, [&](VARIANT& v) { v.pdispVal = c.get(); });
    struct Call {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> lastFirst;
        UINT named;
        HRESULT hr;
        UINT argErr;
        LONG count;
    };
    // argErr is an index into the reversed array: with the name first and the count second, a bad
    // count gives 1 and a bad name 0. The values 99 and -1 mean that argErr and count were left
    // alone. The number 3 is accepted as the name "3", which no section has, so the count is 0.
    const Call calls[] = {
        {"plain call", 2, DISPATCH_METHOD, {name, countRef}, 0, S_OK, 99, 3},
        {"name by reference", 2, DISPATCH_METHOD, {nameRef, countRef}, 0, S_OK, 99, 3},
        {"property get works as a call", 2, DISPATCH_PROPERTYGET, {name, countRef}, 0, S_OK, 99, 3},
        {"number coerced to the name", 2, DISPATCH_METHOD, {i2, countRef}, 0, S_OK, 99, 0},
        {"out argument by value", 2, DISPATCH_METHOD, {name, countByValue}, 0, DISP_E_TYPEMISMATCH, 1, -1},
        {"object as the name", 2, DISPATCH_METHOD, {dispatch, countRef}, 0, DISP_E_TYPEMISMATCH, 0, -1},
        {"too few", 2, DISPATCH_METHOD, {name}, 0, DISP_E_BADPARAMCOUNT, 99, -1},
        {"too many", 2, DISPATCH_METHOD, {name, countRef, name}, 0, DISP_E_BADPARAMCOUNT, 99, -1},
        {"named arguments", 2, DISPATCH_METHOD, {name, countRef}, 1, DISP_E_NONAMEDARGS, 99, -1},
        {"property put", 2, DISPATCH_PROPERTYPUT, {name, countRef}, 0, DISP_E_MEMBERNOTFOUND, 99, -1},
        {"unknown member", 42, DISPATCH_METHOD, {}, 0, DISP_E_MEMBERNOTFOUND, 99, -1},
        {"SetCurrentSectionIndex from texts", 3, DISPATCH_METHOD, {name, name}, 0, DISP_E_TYPEMISMATCH, 1, -1},
    };
    for (const Call& k : calls) {
        // The rows share one count through countRef, so it has to be reset before each call or a
        // refused call would show the previous result.
        count = -1;
        std::vector<VARIANT> args = k.lastFirst;
        DISPID named = 0;
        DISPPARAMS p = {args.empty() ? nullptr : args.data(), k.named ? &named : nullptr, UINT(args.size()), k.named};
        UINT argErr = 99;
        EXPECT_EQ(c->Invoke(k.id, GUID_NULL, 0, k.flags, &p, nullptr, nullptr, &argErr), k.hr) << k.what;
        EXPECT_EQ(argErr, k.argErr) << k.what;
        EXPECT_EQ(count, k.count) << k.what;
    }
    // The index of SetCurrentSectionIndex from a numeric text.
    vcom::Bstr t = bstr("3");
    VARIANT three = variant(VT_BSTR, [&](VARIANT& v) { v.bstrVal = t.get(); });
    // The numeric text is last in the array and so is the first declared argument. "3" converts to
    // a number, whereas "a" in the same place gave a type mismatch at index 1 in the table.
    std::vector<VARIANT> args = {name, three};
    DISPPARAMS p = {args.data(), nullptr, 2, 0};
    EXPECT_EQ(c->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
}

} // namespace
