// The COM layer: values, texts, memory, error information, the registry
// file and the registry-script interpreter.
#include "ModuleHarness.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

TEST(VcomTest, BstrCarriesItsByteLength)
{
    // The embedded null shows that the length comes from the argument and not from a terminator: a
    // BSTR made by SysAllocString would end after "a".
    const char16_t text[] = u"a\0b";
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_TRUE(b);
    // The byte count sits in the four bytes before the text: 3 characters of 2 bytes make 6. A
    // terminator follows the text but is not counted.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(b)[-1], 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[3], 0);
    // A null BSTR counts as an empty string, so asking its length and freeing it are both allowed.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(b);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(VcomTest, GuidTextRoundTrip)
{
    const GUID g = {0x4D8D8F06, 0x6386, 0x43AC, {0xA8, 0x3C, 0x49, 0x8C, 0xB1, 0xB2, 0x9D, 0xDA}};
    OLECHAR text[39];
    // The text has 38 characters including the braces, and the terminator makes 39. A buffer of 38
    // is refused with 0 instead of being filled with a cut text.
    ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{4D8D8F06-6386-43AC-A83C-498CB1B29DDA}");
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
    GUID back{};
    EXPECT_EQ(CLSIDFromString(u"{4d8d8f06-6386-43ac-a83c-498cb1b29dda}", &back), S_OK);
    EXPECT_EQ(back, g);
    // One fault each: no braces, a digit too few, a character too many, a wrong separator, and no
    // text at all. Case is no fault, as the lower-case id above shows.
    for (const char16_t* bad : {u"4D8D8F06-6386-43AC-A83C-498CB1B29DDA", u"{4D8D8F06-6386-43AC-A83C-498CB1B29DD}",
                                u"{4D8D8F06-6386-43AC-A83C-498CB1B29DDAX}", u"{4D8D8F06+6386-43AC-A83C-498CB1B29DDA}", u""})
        EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING) << std::string(bad, bad + 0);
}

TEST(VcomTest, TaskMemoryFailsOnRequest)
{
    // The request is used up by one allocation, so the second call below succeeds again.
    vcomFailNextTaskMemAlloc();
    EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
    void* p = CoTaskMemAlloc(16);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
}

// The second call for the same model returns S_FALSE but still counts. The refused change of model
// does not, so two successful calls need exactly two CoUninitialize calls.
TEST(VcomTest, ApartmentInitialisationCounts)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
}

// Makes a VARIANT that owns a new copy of the text, so the caller must release it with
// VariantClear.
VARIANT bstrVariant(const char16_t* t)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(t);
    return v;
}

// Runs a table of conversions and checks both the result code and the value. The whole table runs
// under a locale with a decimal comma if one can be had, since "12.5" would otherwise be cut at
// the point by locale-dependent parsing.
TEST(VcomTest, ChangeTypeTable)
{
    struct Case {
        const char* what;
        VARIANT src;
        VARTYPE to;
        HRESULT hr;
        double value; // of the numeric result
    };
    // The members of a VARIANT share storage, so the value must be written through the member that
    // matches vt. VARIANT_TRUE is -1, not 1, which is why the boolean rows below expect -1.
    auto num = [](VARTYPE vt, double x) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        if (vt == VT_R8)
            v.dblVal = x;
        else if (vt == VT_I2)
            v.iVal = SHORT(x);
        else if (vt == VT_BOOL)
            v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
        else
            v.lVal = LONG(x);
        return v;
    };
    VARIANT null, disp, unk;
    VariantInit(&null);
    null.vt = VT_NULL;
    VariantInit(&disp);
    disp.vt = VT_DISPATCH;
    VariantInit(&unk);
    unk.vt = VT_UNKNOWN;
    // Halves round to the even neighbour, so "2.5" gives 2 and not 3. 3000000000 is above the LONG
    // limit of 2147483647 and gives an overflow, while text that is no number at all, the empty
    // one included, gives a type mismatch.
    Case cases[] = {
        {"text with a point", bstrVariant(u"12.5"), VT_R8, S_OK, 12.5},
        {"text with spaces", bstrVariant(u" -3 "), VT_I4, S_OK, -3},
        {"text rounds to even", bstrVariant(u"2.5"), VT_I4, S_OK, 2},
        {"text true", bstrVariant(u"True"), VT_BOOL, S_OK, -1},
        {"text not a number", bstrVariant(u"12,5x"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"empty text", bstrVariant(u""), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"text beyond a LONG", bstrVariant(u"3000000000"), VT_I4, DISP_E_OVERFLOW, 0},
        {"short to double", num(VT_I2, -7), VT_R8, S_OK, -7},
        {"double to LONG", num(VT_R8, 1e10), VT_I4, DISP_E_OVERFLOW, 0},
        {"double to ULONG negative", num(VT_R8, -1), VT_UI4, DISP_E_OVERFLOW, 0},
        {"bool to double", num(VT_BOOL, 1), VT_R8, S_OK, -1},
        {"null", null, VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"dispatch", disp, VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"unknown", unk, VT_BSTR, DISP_E_TYPEMISMATCH, 0},
    };
    // The texts are read in the classic locale also under a decimal comma.
    makeCommaLocales();
    if (std::setlocale(LC_NUMERIC, commaLocales[0])) {
        // Makes sure the locale really uses a comma, as the cases would otherwise prove nothing
        // about it.
        ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    } else {
        std::printf("locale %s is missing and localedef could not make it: the cases run in the C locale\n",
                    commaLocales[0]);
    }
    for (Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.src, 0, c.to), c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.vt, c.to) << c.what;
            // Converting the result on to a double lets the one value column serve for LONG, BOOL
            // and double results alike.
            VARIANT d;
            VariantInit(&d);
            ASSERT_EQ(VariantChangeType(&d, &out, 0, VT_R8), S_OK) << c.what;
            EXPECT_EQ(d.dblVal, c.value) << c.what;
        } else {
            // A failed conversion must leave the destination empty, not half written.
            EXPECT_EQ(out.vt, VT_EMPTY) << c.what;
        }
        VariantClear(&out);
        VariantClear(&c.src);
    }
    VARIANT half;
    VariantInit(&half);
    half.vt = VT_R8;
    // 0.25 is exact in binary, so the way to text and back can be compared without a tolerance.
    half.dblVal = 0.25;
    VARIANT text;
    VariantInit(&text);
    ASSERT_EQ(VariantChangeType(&text, &half, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"0.25");
    // In place: the old text is freed, once.
    ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_R8), S_OK);
    EXPECT_EQ(text.dblVal, 0.25);
    // The locale belongs to the whole process, so later tests would otherwise run with the decimal
    // comma.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(VcomTest, CodePageConversions)
{
    // One text in both forms. The two flags are separate because a row may be convertible in one
    // direction and not in the other.
    struct Case {
        UINT codePage;
        std::string narrow;
        std::u16string wide;
        bool toWide;
        bool toNarrow;
    };
    // 65001 is UTF-8 and 20127 is US-ASCII. U+1F600 takes four bytes in UTF-8 and a surrogate pair
    // in UTF-16. C0 80 is an overlong form and ED A0 80 an encoded surrogate, so both are
    // rejected, as is a lone surrogate on the way back. In the "?" row the byte itself is valid,
    // but the character must not be replaced by it.
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9\x88", u"Привет №€", true, true},
        {1251, "\xA8\xB8", u"Ёё", true, true},
        {1251, "?", u"\u4E2D", true, false},
        {65001, "\xD0\x9F\xF0\x9F\x98\x80", u"П\U0001F600", true, true},
        {65001, "\xC0\x80", u"", false, true},
        {65001, "\xED\xA0\x80", u"\xD800", false, false},
        {20127, "\xC8", u"И", false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vcomSetThreadAnsiCodePage(c.codePage));
        BSTR w = vcomAnsiToBstr(c.narrow.data(), c.narrow.size());
        EXPECT_EQ(w != nullptr, c.toWide) << c.codePage << " " << c.narrow;
        // Only rows valid in both directions hold the same text twice. In the "?" row the two
        // sides differ on purpose.
        if (w && c.toWide && c.toNarrow) {
            EXPECT_EQ(std::u16string(w, SysStringLen(w)), c.wide);
        }
        SysFreeString(w);
        vcom::Bstr wide(c.wide.c_str());
        std::string back;
        EXPECT_EQ(vcom::toAnsi(wide.get(), back), c.toNarrow) << c.codePage;
        if (c.toNarrow && c.toWide) {
            EXPECT_EQ(back, c.narrow);
        }
    }
    EXPECT_FALSE(vcomSetThreadAnsiCodePage(866));
    // The last row left 20127 in force on this thread, so 1251 is put back.
    ASSERT_TRUE(vcomSetThreadAnsiCodePage(1251));
}

TEST(VcomTest, ErrorInformationIsPerThreadAndTakenOnce)
{
    vcom::ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.out()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"boom"));
    vcom::ComPtr<IErrorInfo> info;
    // The object is filled through ICreateErrorInfo and read through IErrorInfo, so the second
    // interface must be asked for before it can be set.
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, info.outVoid()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
    vcom::ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.out()), S_OK);
    vcom::Bstr d;
    got->GetDescription(d.out());
    EXPECT_EQ(d.str(), u"boom");
    // The first GetErrorInfo handed the object over and cleared the thread's slot. A second call
    // finds nothing and must also null the pointer that got still held.
    EXPECT_EQ(GetErrorInfo(0, got.out()), S_FALSE);
    EXPECT_FALSE(got);
}

TEST(VcomTest, RegistryFileParsing)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // The short names HKCU and HKCR stand for the full hives, and key names ignore case, so
    // [HKCR\a] and [HKEY_CLASSES_ROOT\A] are one key given twice and are refused. Also refused are
    // a value before any section, an unknown hive, an empty value name and an empty part in a key
    // path. An empty file is a valid empty registry.
    const Case cases[] = {
        {"[HKEY_CLASSES_ROOT\\CLSID]\n@=x\n\n; note\n[HKCU\\Software]\nname=a=b\n", true},
        {"[HKEY_CLASSES_ROOT\\CLSID]\r\n@=x\r\n", true},
        {"", true},
        {"name=value\n", false},
        {"[HKEY_CLASSES_ROOT\\CLSID\n", false},
        {"[HKEY_NOWHERE\\x]\n", false},
        {"[HKCR\\a]\n[HKEY_CLASSES_ROOT\\A]\n", false},
        {"[HKCR\\a]\nno equals sign\n", false},
        {"[HKCR\\a]\n=empty name\n", false},
        {"[HKCR\\a\\\\b]\n", false},
    };
    for (const Case& c : cases) {
        vcom::Registry r;
        std::string error;
        EXPECT_EQ(r.parse(c.text, &error), c.ok) << c.text << " " << error;
    }
    vcom::Registry r;
    ASSERT_TRUE(r.parse("[HKCU\\Software]\nname=a=b\n"));
    std::string v;
    // The file said HKCU\Software and name. The lookup finds them by the long hive name and in
    // other case, and the value keeps the second "=".
    EXPECT_TRUE(r.value("HKEY_CURRENT_USER\\software", "NAME", v));
    EXPECT_EQ(v, "a=b");
    EXPECT_FALSE(r.setValue("HKEY_CURRENT_USER\\Software", "x", "two\nlines")) << "no value may break the file";
    // A name with "=" would be read back wrongly: a=b=v would come out as the name a with the
    // value b=v.
    EXPECT_FALSE(r.setValue("HKEY_CURRENT_USER\\Software", "a=b", "v"));
    vcom::Registry back;
    ASSERT_TRUE(back.parse(r.text()));
    // Text that is parsed and written again must not change, so repeated saving is stable.
    EXPECT_EQ(back.text(), r.text());
}

TEST(VcomTest, RegistryScriptDirections)
{
    // One script serves both directions. Inside quotes '' is one quote, %% one percent sign, and
    // %NAME% is replaced from the map, so the default of Fresh becomes "it's here" and Mode
    // becomes "50%".
    const char* script = "HKCR\n{\n"
                         "  NoRemove Keep\n  {\n"
                         "    ForceRemove Fresh = s 'it''s %NAME%'\n    {\n      val Mode = s '50%%'\n      Child\n    }\n"
                         "    Plain\n    {\n      Sub = s 'x'\n    }\n"
                         "  }\n}\n";
    const std::map<std::string, std::string> repl = {{"NAME", "here"}};
    vcom::Registry r;
    // Stale and Foreign exist before the script runs and are not named in it. They show how
    // ForceRemove and plain keys treat contents they did not create.
    ASSERT_TRUE(r.parse("[HKEY_CLASSES_ROOT\\Keep\\Fresh\\Stale]\n[HKEY_CLASSES_ROOT\\Keep\\Plain\\Foreign]\n"));
    ASSERT_EQ(vcom::runRegistryScript(r, script, repl, true, false), S_OK);
    std::string v;
    EXPECT_TRUE(r.value("HKEY_CLASSES_ROOT\\Keep\\Fresh", "", v));
    EXPECT_EQ(v, "it's here");
    EXPECT_TRUE(r.value("HKEY_CLASSES_ROOT\\Keep\\Fresh", "Mode", v));
    EXPECT_EQ(v, "50%");
    EXPECT_FALSE(r.keyExists("HKEY_CLASSES_ROOT\\Keep\\Fresh\\Stale")) << "ForceRemove clears the key first";
    EXPECT_TRUE(r.keyExists("HKEY_CLASSES_ROOT\\Keep\\Fresh\\Child"));

    // The fourth argument selects removal. Keep stays because of its NoRemove mark, Fresh goes
    // with its contents, and Plain loses its own Sub but stays because Foreign is still below it.
    ASSERT_EQ(vcom::runRegistryScript(r, script, repl, false, false), S_OK);
    EXPECT_TRUE(r.keyExists("HKEY_CLASSES_ROOT\\Keep")) << "NoRemove";
    EXPECT_FALSE(r.keyExists("HKEY_CLASSES_ROOT\\Keep\\Fresh"));
    EXPECT_FALSE(r.keyExists("HKEY_CLASSES_ROOT\\Keep\\Plain\\Sub"));
    EXPECT_TRUE(r.keyExists("HKEY_CLASSES_ROOT\\Keep\\Plain\\Foreign")) << "a key with foreign subkeys stays";

    vcom::Registry u;
    // With the last argument true, HKCR in the script is redirected to
    // HKEY_CURRENT_USER\Software\Classes, and the machine-wide hive stays untouched.
    ASSERT_EQ(vcom::runRegistryScript(u, script, repl, true, true), S_OK);
    EXPECT_TRUE(u.keyExists("HKEY_CURRENT_USER\\Software\\Classes\\Keep\\Fresh"));
    EXPECT_FALSE(u.keyExists("HKEY_CLASSES_ROOT\\Keep"));

    // In order: a missing closing brace, a quote left open, a placeholder without a replacement,
    // an unknown hive, a value directly under the hive, and an unknown type letter.
    const char* bad[] = {"HKCR\n{\n", "HKCR {\n Key = s 'open\n}\n", "HKCR\n{\n Key = s '%MISSING%'\n}\n",
                         "NOWHERE\n{\n}\n", "HKCR\n{\n val = s 'x'\n}\n", "HKCR\n{\n Key = q 'x'\n}\n"};
    for (const char* s : bad) {
        vcom::Registry b;
        EXPECT_TRUE(FAILED(vcom::runRegistryScript(b, s, repl, true, false))) << s;
    }
    // Key names the file cannot hold.
    for (const std::string& s : {std::string("HKCR\n{\n Pro\0\0gram\n}\n", 20), std::string("HKCR\n{\n a]b\n}\n"),
                                std::string("HKCR\n{\n 'two\nlines'\n}\n")}) {
        // The first script is built with its length of 20, or it would end at the embedded null. A
        // "]" would close the section header early, and a line break would split it in two.
        vcom::Registry b;
        EXPECT_TRUE(FAILED(vcom::runRegistryScript(b, s, repl, true, false)));
        // The refusal must leave the registry as it was, so no part of the key may have been
        // added.
        EXPECT_EQ(b.text(), "");
    }
}

} // namespace
