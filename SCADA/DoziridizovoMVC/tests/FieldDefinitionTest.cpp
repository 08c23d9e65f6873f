/*
 * Checks how configuration entries turn into field definitions: types and hints, defaults, use
 * conditions, filters, options and display values. Entries come either from a YAML fixture loaded
 * once for the suite or from small maps built in the test, and both go through the same load
 * helper. Fields that refer to a common field need two steps in a fixed order, first copying the
 * common field and then loading their own keys over it. Lookups on options are tested apart from
 * loading, on a hand-made list. The hexadecimal display switch is global, so the test that changes
 * it restores it.
 */
#include "TestFixtures.h"

#include <definitions/FieldOptions.h>
#include <definitions/TreeItemConfigField.h>
#include <definitions/UseCondition.h>

#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace {

using KeyValues = std::initializer_list<std::pair<const char*, const char*>>;

// Every value is stored as text, so the loader has to convert it itself. Values are decoded as
// UTF-8, keys as Latin-1.
ExtQVariant entryOf(KeyValues keys)
{
    ExtQVariant entry;
    for (const auto& key : keys)
        entry[QLatin1String(key.first)] = ExtQVariant(QString::fromUtf8(key.second));
    return entry;
}

// Loading is expected to succeed even for odd input. The check is not fatal, so the field is
// returned and the caller's own checks still run.
TreeItemConfigField loadField(const ExtQVariant& entry, const QString& variant = QString())
{
    TreeItemConfigField field;
    EXPECT_TRUE(field.load(entry, variant));
    return field;
}

class FieldEntries : public ::testing::Test
{
protected:
    // The document is parsed once and shared by all tests of the suite, so tests must only read
    // it.
    static void SetUpTestSuite() { s_document = new ExtQVariant(loadFixture("fields.yaml")); }
    static void TearDownTestSuite()
    {
        delete s_document;
        s_document = nullptr;
    }
    // A misspelt fixture name is reported with that name, instead of showing up only as a row of
    // wrong defaults.
    static TreeItemConfigField field(const char* name, const QString& variant = QString())
    {
        EXPECT_TRUE(s_document->contains(QLatin1String(name))) << name;
        return loadField(s_document->value(QLatin1String(name)), variant);
    }
    // Unlike field(), this does not check that the name exists.
    static const ExtQVariant& entry(const char* name) { return s_document->value(QLatin1String(name)); }

    static ExtQVariant* s_document;
};

ExtQVariant* FieldEntries::s_document = nullptr;

// Gives the titles in list order, so one comparison covers both the content and the order of the
// options.
QStringList titlesOf(const FieldOptions& options)
{
    QStringList titles;
    for (const FieldOption& option : options.options)
        titles.append(option.title);
    return titles;
}

// --- use conditions ----------------------------------------------------------

TEST(UseConditionTest, ListFormNeedsFieldAndValues)
{
    // A condition needs a field name and at least one value; with fewer parts it is empty.
    EXPECT_TRUE(UseCondition::fromList({}).isEmpty());
    EXPECT_TRUE(UseCondition::fromList({"mode"}).isEmpty());
    // The repeated "a" collapses because values are held as a set, and the second argument ends up
    // in deviceParam.
    const UseCondition condition = UseCondition::fromList({"mode", "a", "b", "a"}, true);
    EXPECT_EQ(condition.field, "mode");
    EXPECT_EQ(condition.values, (QSet<QString>{"a", "b"}));
    EXPECT_TRUE(condition.deviceParam);
}

TEST(UseConditionTest, MatchesWithNegation)
{
    // A leading "!" inverts the answer: "!c" matches because "c" is not listed, and "!a" does not.
    // Doubling the mark does not invert it back, so "!!a" gives the same answer as "!a".
    // Comparison is case-sensitive, so "A" fails.
    const UseCondition condition = UseCondition::fromList({"mode", "a", "b"});
    const struct
    {
        const char* text;
        bool expected;
    } cases[] = {
        {"a", true}, {"b", true}, {"c", false}, {"", false},    {"!c", true},
        {"!a", false}, {"!!a", false}, {"!!c", true}, {"a!", false}, {"A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(condition.matches(QLatin1String(c.text)), c.expected) << c.text;
}

TEST(UseConditionTest, EmptyValueIsAcceptedOnlyWhenListed)
{
    // The empty text is a listed value here, so the condition is not empty. A null string must
    // match it just like an empty one.
    const UseCondition condition = UseCondition::fromList({"field_name", ""});
    EXPECT_FALSE(condition.isEmpty());
    EXPECT_TRUE(condition.matches(QString()));
    EXPECT_FALSE(condition.matches("x"));
}

// --- field entries -----------------------------------------------------------

TEST_F(FieldEntries, OnlyIdGivesDefaults)
{
    // The title falls back to the id and the type to "string". The hint stays empty, whereas a
    // type key that is present but empty gives the hint "string" in the type table further down.
    const TreeItemConfigField f = field("only_id");
    EXPECT_EQ(f.id, "speed");
    EXPECT_EQ(f.type, "string");
    EXPECT_EQ(f.title, "speed");
    EXPECT_EQ(f.group, "main");
    EXPECT_TRUE(f.typeHint.isEmpty());
    EXPECT_TRUE(f.editable);
    EXPECT_TRUE(f.selectable);
    EXPECT_TRUE(f.optional);
    EXPECT_TRUE(f.isPrimary);
    EXPECT_TRUE(f.editableInTemplate);
    EXPECT_TRUE(f.showDeviceParams);
    EXPECT_TRUE(f.showTemplateConfParams);
    EXPECT_TRUE(f.showInTemplate);
    EXPECT_TRUE(f.showMaster);
    EXPECT_FALSE(f.showTemplateParams);
    EXPECT_FALSE(f.isHidden);
    EXPECT_FALSE(f.important);
    EXPECT_FALSE(f.autoincrement);
    EXPECT_FALSE(f.defaultValue.isValid());
    EXPECT_FALSE(f.min.isValid());
    EXPECT_FALSE(f.max.isValid());
    EXPECT_TRUE(f.useCondition.isEmpty());
    EXPECT_TRUE(f.options.options.isEmpty());
}

TEST_F(FieldEntries, EveryScalarKeyIsRead)
{
    const TreeItemConfigField f = field("described");
    EXPECT_EQ(f.title, "Title");
    EXPECT_EQ(f.desc, "long one"); // "description" wins over "desc"
    // The limit must already be a double after loading, not text that merely converts to the right
    // number.
    EXPECT_EQ(f.min.userType(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(f.min.toDouble(), -1.5);
    EXPECT_DOUBLE_EQ(f.max.toDouble(), 100.0);
    EXPECT_EQ(f.defaultValue.toString(), "7");
    EXPECT_EQ(f.group, "extra");
    EXPECT_EQ(f.format, "hex");
    EXPECT_EQ(f.numberSource, "parent.channels");
    EXPECT_TRUE(f.numberSourceEmpty);
    EXPECT_TRUE(f.important);
    EXPECT_FALSE(f.optional);
    EXPECT_TRUE(f.isHidden);
    EXPECT_FALSE(f.editable);
    EXPECT_FALSE(f.selectable);
    EXPECT_FALSE(f.editableInTemplate);
    EXPECT_FALSE(f.isEditable(false));
    EXPECT_TRUE(f.checkMesFormat);
    EXPECT_TRUE(f.autoincrement);
}

// The type is folded into a smaller set while the hint keeps the original width: "int16" becomes
// type "int" with hint "int16". An empty number source counts as none, so a plain "select" has
// hint "int", and naming a source such as "channels" changes the hint to "select". "select_value"
// and "type_select" both load as "select"; only the former sets selectValue.
TEST(FieldTypes, NormalisationAndTypeHints)
{
    const struct
    {
        const char* type;
        const char* numberSource;
        const char* expectedType;
        const char* expectedHint;
        bool selectValue;
    } cases[] = {
        {"int", "", "int", "int", false},
        {"int16", "", "int", "int16", false},
        {"int32", "", "int", "int32", false},
        {"byte", "", "int", "byte", false},
        {"float", "", "double", "float", false},
        {"double", "", "double", "double", false},
        {"string", "", "string", "string", false},
        {"", "", "string", "string", false},
        {"hexint", "", "hexint", "hexint", false},
        {"checkbox", "", "checkbox", "bool", false},
        {"bool", "", "bool", "bool", false},
        {"select", "", "select", "int", false},
        {"select", "channels", "select", "select", false},
        {"select_value", "", "select", "select", true},
        {"type_select", "", "select", "int", false},
        {"int64", "", "int64", "int64", false},
    };
    for (const auto& c : cases) {
        // Names the type in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.type);
        const TreeItemConfigField f =
            loadField(entryOf({{"id", "x"}, {"type", c.type}, {"number_source", c.numberSource}}));
        EXPECT_EQ(f.type, QLatin1String(c.expectedType));
        EXPECT_EQ(f.typeHint, QLatin1String(c.expectedHint));
        EXPECT_EQ(f.options.selectValue, c.selectValue);
    }
}

TEST(FieldTypes, ExplicitTypeHintWins)
{
    // Without the explicit hint this select has no number source and would get "int".
    const TreeItemConfigField f = loadField(entryOf({{"id", "x"}, {"type", "select"}, {"typeHint", "int16"}}));
    EXPECT_EQ(f.typeHint, "int16");
    EXPECT_EQ(f.type, "select");
}

TEST(FieldTypes, TypeSelectOffersTypesWithoutTypeMarks)
{
    // The offered titles are type names, yet the options carry no type of their own, so the column
    // must not be taken for a type column.
    const TreeItemConfigField f = loadField(entryOf({{"id", "x"}, {"type", "type_select"}}));
    EXPECT_EQ(titlesOf(f.options), (QStringList{"bool", "int", "double"}));
    for (const FieldOption& option : f.options.options)
        EXPECT_TRUE(option.type.isEmpty());
    EXPECT_FALSE(f.options.isTypeCol);
    EXPECT_EQ(f.options.indexByTitle.value("double"), 2);
}

TEST_F(FieldEntries, BoolOffersNoAndYesBeforeOwnOptions)
{
    const TreeItemConfigField f = field("bool_with_options");
    EXPECT_EQ(titlesOf(f.options), (QStringList{"No", "Yes", "Maybe", "Later"}));
    // The field's own options carry 0 and 1 again after the built-in pair, so a value does not
    // identify one option here: "No" at position 0 and "Maybe" at position 2 both have value 0.
    const QList<int> values{0, 1, 0, 1};
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(f.options.options.at(i).value.toInt(), values.at(i)) << i;
    EXPECT_EQ(f.typeHint, "bool");
}

TEST_F(FieldEntries, UseConditionKeys)
{
    EXPECT_TRUE(field("use_one").useCondition.isEmpty());

    const UseCondition two = field("use_two").useCondition;
    EXPECT_EQ(two.field, "mode");
    EXPECT_TRUE(two.matches("a"));
    EXPECT_FALSE(two.matches("c"));
    // The inversion mark also has to work on a condition that was read from an entry.
    EXPECT_TRUE(two.matches("!c"));
    EXPECT_FALSE(two.deviceParam);

    // _use_device_param comes last and wins.
    const UseCondition device = field("use_device").useCondition;
    EXPECT_EQ(device.field, "level");
    EXPECT_EQ(device.values, (QSet<QString>{"high", "low"}));
    EXPECT_TRUE(device.deviceParam);
}

TEST_F(FieldEntries, OnchangeAndMibNeedExactLengths)
{
    const TreeItemConfigField f = field("onchange");
    // The empty last element is a real value and must not be dropped.
    EXPECT_EQ(f.onchangeValues, (QStringList{"1", "2", ""}));
    EXPECT_EQ(f.onchangeColumn, "target");
    EXPECT_EQ(f.onchangeValue, "9");
    EXPECT_EQ(f.autocompleteMib, "oid");

    // Lists of the wrong length are ignored as a whole, rather than filling the first few members.
    const TreeItemConfigField shortLists = field("onchange_short");
    EXPECT_TRUE(shortLists.onchangeValues.isEmpty());
    EXPECT_TRUE(shortLists.onchangeColumn.isEmpty());
    EXPECT_TRUE(shortLists.autocompleteMib.isEmpty());
}

TEST_F(FieldEntries, VariantDefaultsAndHiddenFlags)
{
    // A variant can replace the default and hide the field. Without a variant, or with one that
    // gives no default of its own, the general default "1" stays and the field remains visible.
    const struct
    {
        const char* variant;
        const char* expectedDefault;
        bool hidden;
    } cases[] = {{"", "1", false}, {"big", "502", true}, {"small", "503", true}, {"other", "1", false}, {"none", "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const TreeItemConfigField f = field("variants", QLatin1String(c.variant));
        EXPECT_EQ(f.defaultValue.toString(), QLatin1String(c.expectedDefault));
        EXPECT_EQ(f.isHidden, c.hidden);
    }
    // The variant's default stays text; "502" is not turned into a number on loading.
    EXPECT_EQ(field("variants", "big").defaultValue.userType(), QMetaType::QString);
}

TEST_F(FieldEntries, CommonFieldThenOwnKeys)
{
    // Plays the role of the already loaded common fields, keyed by the name that entries refer to.
    QMap<QString, TreeItemConfigField> common;
    common.insert("base", loadField(entryOf({{"id", "base"},
                                             {"type", "int16"},
                                             {"title", "Base title"},
                                             {"desc", "base description"},
                                             {"autocomplete", "plcs"},
                                             {"default", "4"}})));

    TreeItemConfigField f;
    // The common field must be copied before the own keys are loaded. The copy replaces the whole
    // field, so in the reverse order it would overwrite "Own title" with "Base title".
    ASSERT_TRUE(f.applyCommonField(entry("common_ref"), common));
    f.load(entry("common_ref"), QString());
    EXPECT_EQ(f.title, "Own title");
    EXPECT_EQ(f.id, "base");
    // The copy brings the common field's own (empty) reference along.
    EXPECT_TRUE(f.commonField.isEmpty());
    // Loading over a filled field must leave alone what the entry does not mention: type, hint,
    // description, autocomplete and default all survive from the base.
    EXPECT_EQ(f.type, "int");
    EXPECT_EQ(f.typeHint, "int16");
    EXPECT_EQ(f.desc, "base description");
    EXPECT_EQ(f.options.autocomplete, "plcs");
    EXPECT_EQ(f.defaultValue.toString(), "4");

    // A reference to an unknown common field is the failing case, and the return value is how the
    // caller learns of it.
    TreeItemConfigField missing;
    EXPECT_FALSE(missing.applyCommonField(entry("common_missing"), common));

    // An entry without a reference is not an error: the call succeeds and copies nothing.
    TreeItemConfigField plain;
    EXPECT_TRUE(plain.applyCommonField(entry("only_id"), common));
    EXPECT_TRUE(plain.id.isEmpty());
}

TEST_F(FieldEntries, CommonBoolFieldKeepsItsTwoOptions)
{
    QMap<QString, TreeItemConfigField> common;
    // The common field already has "No" and "Yes" from its own loading. Loading the referring
    // entry must not add them a second time, which would give four options.
    common.insert("flagBase", loadField(entryOf({{"id", "flagBase"}, {"type", "bool"}})));
    TreeItemConfigField f;
    ASSERT_TRUE(f.applyCommonField(entry("common_bool_ref"), common));
    f.load(entry("common_bool_ref"), QString());
    EXPECT_EQ(titlesOf(f.options), (QStringList{"No", "Yes"}));
}

TEST_F(FieldEntries, WrongFormsReadAsEmpty)
{
    // Lists and maps where texts are expected, a map where options are expected.
    ExtQVariant odd;
    odd["id"] = ExtQVariant(QStringLiteral("odd"));
    // Appending turns the title into a list, so it cannot be read as text and the title falls back
    // to the id.
    odd["title"].append(ExtQVariant(QStringLiteral("x")));
    odd["options"]["a"] = ExtQVariant(QStringLiteral("b"));
    // A use condition is expected as a list, so a bare text gives no condition.
    odd["use"] = ExtQVariant(QStringLiteral("mode"));
    odd["onchange"]["k"] = ExtQVariant(QStringLiteral("v"));
    const TreeItemConfigField f = loadField(odd);
    EXPECT_EQ(f.title, "odd");
    EXPECT_TRUE(f.options.options.isEmpty());
    EXPECT_TRUE(f.useCondition.isEmpty());
    EXPECT_TRUE(f.onchangeColumn.isEmpty());

    // Not a map at all: nothing is read, the id stays empty.
    const TreeItemConfigField scalar = loadField(ExtQVariant(QStringLiteral("plain words")));
    EXPECT_TRUE(scalar.id.isEmpty());
    EXPECT_EQ(scalar.type, "string");
}

// --- filters -----------------------------------------------------------------

bool wholeMatch(const QString& pattern, const QString& text)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    EXPECT_TRUE(re.isValid()) << pattern.toStdString();
    return re.match(text).hasMatch();
}

// An address needs four parts of at most 255, or the whole text is "*". "ips" takes addresses
// separated by exactly one space, so a comma, a double space or a "*" after an address is refused.
// "name" refuses slashes, quotes, "%" and "#" but allows spaces and brackets. "name_hard" is
// stricter: at least two characters, starting with a letter, without spaces. Cyrillic text passes,
// but not a leading U+0401.
TEST(FieldFilters, FilterWordsBecomePatterns)
{
    const struct
    {
        const char* word;
        const char* text;
        bool accepted;
    } cases[] = {
        {"ip", "10.0.0.1", true},
        {"ip", "*", true},
        {"ip", "255.255.255.255", true},
        {"ip", "256.1.1.1", false},
        {"ip", "10.0.0", false},
        {"ip", "10.0.0.1x", false},
        {"ip", "", false},
        {"ips", "10.0.0.1 192.168.1.2", true},
        {"ips", "10.0.0.1", true},
        {"ips", "*", true},
        {"ips", "10.0.0.1,192.168.1.2", false},
        {"ips", "10.0.0.1  192.168.1.2", false},
        {"ips", "10.0.0.1 *", false},
        {"name", "pump_1 (east)", true},
        {"name", "a/b", false},
        {"name", "a\\b", false},
        {"name", "50%", false},
        {"name", "say \"hi\"", false},
        {"name", "it's", false},
        {"name", "#1", false},
        {"name", "", false},
        {"name_hard", "pump_1", true},
        {"name_hard", "\u043d\u0430\u0441\u043e\u0441-2.a", true},
        {"name_hard", "\u0401lka", false},
        {"name_hard", "p", false},
        {"name_hard", "1pump", false},
        {"name_hard", "pump 1", false},
        {"name_hard", "_pump", false},
    };
    for (const auto& c : cases) {
        // Some texts are Cyrillic; read as Latin-1, each such letter would become two wrong
        // characters.
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.word) + " / " + c.text);
        const TreeItemConfigField f = loadField(entryOf({{"id", "x"}, {"filter", c.word}}));
        EXPECT_EQ(wholeMatch(f.filter, text), c.accepted);
    }
}

TEST(FieldFilters, NameHardAlsoSetsValidationPattern)
{
    // This word sets two patterns of different strictness. "1 pump (east)" satisfies the
    // validation pattern although the filter refuses a leading digit and spaces.
    const TreeItemConfigField hard = loadField(entryOf({{"id", "x"}, {"filter", "name_hard"}}));
    EXPECT_EQ(hard.filter, itemNamePattern());
    EXPECT_TRUE(wholeMatch(hard.validationPattern, "1 pump (east)"));
    EXPECT_FALSE(wholeMatch(hard.validationPattern, "a\\b"));

    const TreeItemConfigField name = loadField(entryOf({{"id", "x"}, {"filter", "name"}}));
    EXPECT_TRUE(name.validationPattern.isEmpty());

    // A text that is not one of the known filter words is used as the pattern itself.
    const TreeItemConfigField own = loadField(entryOf({{"id", "x"}, {"filter", "^[0-9]+$"}}));
    EXPECT_EQ(own.filter, "^[0-9]+$");
}

TEST(FieldFilters, NameRuleLimitsLength)
{
    // One letter plus 254 more makes 255 characters, the longest accepted name; the 256th must be
    // refused.
    const QString longest = QStringLiteral("a") + QString(254, QLatin1Char('b'));
    EXPECT_TRUE(wholeMatch(itemNamePattern(), longest));
    EXPECT_FALSE(wholeMatch(itemNamePattern(), longest + QLatin1Char('c')));
}

// --- display value -----------------------------------------------------------

TEST(FieldDisplay, HexIntFollowsProcessSetting)
{
    const struct
    {
        bool hex;
        const char* type;
        QVariant value;
        QVariant expected;
    } cases[] = {
        {true, "hexint", 10, QStringLiteral("0xA")},
        {true, "hexint", 255, QStringLiteral("0xFF")},
        {true, "hexint", QStringLiteral("4096"), QStringLiteral("0x1000")},
        {true, "int", 10, 10},
        {true, "hexint", QVariant(), QVariant()},
        {true, "hexint", QString(), QString()},
        {true, "hexint", QStringLiteral("x1"), QStringLiteral("x1")},
        {false, "hexint", 10, 10},
        {false, "string", QStringLiteral("a"), QStringLiteral("a")},
    };
    // The switch is global. The checks in the loop are not fatal, so the line that restores it is
    // reached even when a case fails.
    const bool saved = hexEnabled;
    for (const auto& c : cases) {
        hexEnabled = c.hex;
        const QVariant shown = fieldDisplayValue(QLatin1String(c.type), c.value);
        EXPECT_EQ(shown, c.expected) << c.type << " hex=" << c.hex;
        // Comparing variants may convert between types, so the type is checked separately to tell
        // a number from its text.
        EXPECT_EQ(shown.userType(), c.expected.userType());
    }
    hexEnabled = saved;
}

// --- options -----------------------------------------------------------------

TEST_F(FieldEntries, OptionBlockReadsMapAndTextOptions)
{
    const FieldOptions o = field("options_mixed").options;
    ASSERT_EQ(o.options.size(), 3);
    // In a type column each title is prefixed with the option's type in brackets, and the brackets
    // stay even when the type is empty.
    EXPECT_EQ(titlesOf(o), (QStringList{"(int) Input", "() Output", "() Plain"}));
    EXPECT_EQ(o.options[0].value.toInt(), 0);
    EXPECT_EQ(o.options[0].type, "int");
    EXPECT_EQ(o.options[0].desc, "an input");
    EXPECT_EQ(o.options[0].rwMode, -1);
    // This option has its own value, kept as text; its neighbours take their positions 0 and 2 as
    // values.
    EXPECT_EQ(o.options[1].value.toString(), "10");
    EXPECT_EQ(o.options[1].rwMode, 1);
    EXPECT_EQ(o.options[1].addressScope, 3);
    EXPECT_EQ(o.options[2].value.toInt(), 2);
    EXPECT_EQ(o.options[2].addressScope, -1);
    EXPECT_TRUE(o.isTypeCol);
    EXPECT_TRUE(o.isRwmodeCol);
    EXPECT_TRUE(o.hasDescriptions);
    EXPECT_FALSE(o.selectValue);
    EXPECT_EQ(o.optionTemplate, "tpl");
    EXPECT_EQ(o.autocomplete, "plcs");
    EXPECT_EQ(o.multiselectType, "bits");
    EXPECT_EQ(o.migrate, (QMap<QString, QString>{{"old1", "new1"}, {"old2", "new2"}}));
    // The title index stays empty for these options, whereas "type_select" and makeOptions() fill
    // it.
    EXPECT_TRUE(o.indexByTitle.isEmpty());
}

TEST_F(FieldEntries, OptionsChosenByValue)
{
    const FieldOptions o = field("options_by_value").options;
    ASSERT_TRUE(o.selectValue);
    ASSERT_EQ(o.options.size(), 3);
    EXPECT_EQ(o.options[0].value.toString(), "first");
    EXPECT_EQ(o.options[1].value.toString(), "second");
    EXPECT_EQ(o.options[2].value.toString(), "K3");
    // In this mode the stored value is the text itself, so the lookup by index has to accept a
    // text instead of a position.
    EXPECT_EQ(o.titleByIndex(QStringLiteral("second")), "second");
    EXPECT_EQ(o.titleOf(QStringLiteral("K3")), "K3"); // by value: the value itself
    QVariant outOfRange = 7;
    // Values are not positions here, so 7 is kept although there are only three options.
    o.clampIndex(outOfRange);
    EXPECT_EQ(outOfRange.toInt(), 7);
}

TEST_F(FieldEntries, ExplicitMarkFlagsOverrideOptions)
{
    // Flags written in the entry take precedence over those derived from the options' marks.
    const FieldOptions o = field("options_forced_flags").options;
    EXPECT_FALSE(o.isTypeCol);
    EXPECT_TRUE(o.isRwmodeCol);
}

// Values and positions differ on purpose, and "Beta" and "Gamma" share the value 5, so tests can
// tell which lookup is used and which duplicate wins.
FieldOptions sampleOptions()
{
    FieldOptions o;
    FieldOption a;
    a.title = "Alpha";
    a.value = 0;
    a.desc = "first letter";
    FieldOption b;
    b.title = "Beta";
    b.value = 5;
    FieldOption c;
    c.title = "Gamma";
    c.value = 5;
    o.options = {a, b, c};
    return o;
}

TEST(FieldOptionsLookups, TitlesByValueAndIndex)
{
    // titleOf() searches by value and falls back to the value as text; titleByIndex() goes by
    // position and falls back to an empty text. So 1 gives "1" and "Beta", while 5 gives "Beta"
    // and nothing. The text "0" works like the number, but "x" is not read as position 0. A
    // tooltip appears only for an option with a description.
    const FieldOptions o = sampleOptions();
    const struct
    {
        QVariant value;
        const char* titleOf;
        const char* titleByIndex;
        const char* toolTip;
    } cases[] = {
        {0, "Alpha", "Alpha", "Alpha: first letter"},
        {1, "1", "Beta", ""},
        {5, "Beta", "", ""},
        {2, "2", "Gamma", ""},
        {-1, "-1", "", ""},
        {QStringLiteral("0"), "Alpha", "Alpha", "Alpha: first letter"},
        {QStringLiteral("x"), "x", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(o.titleOf(c.value), QLatin1String(c.titleOf));
        EXPECT_EQ(o.titleByIndex(c.value), QLatin1String(c.titleByIndex));
        EXPECT_EQ(o.optionToolTip(c.value), QLatin1String(c.toolTip));
    }
    // With equal values the last title wins in this map, while titleOf(5) returns the first,
    // "Beta".
    EXPECT_EQ(o.titlesByValue(), (QMap<int, QString>{{0, "Alpha"}, {5, "Gamma"}}));

    FieldOptions multi = o;
    // With a multiselect type set, the value no longer names a single option, so titleOf() returns
    // it as text.
    multi.multiselectType = "bits";
    EXPECT_EQ(multi.titleOf(0), "0");
}

TEST(FieldOptionsLookups, ClampIndexOnlyForIndexOptions)
{
    // Three options allow positions 0 to 2; 3 and -1 lie just outside and are reset to 0.
    const FieldOptions o = sampleOptions();
    const struct
    {
        QVariant in;
        int out;
    } cases[] = {{0, 0}, {2, 2}, {3, 0}, {-1, 0}, {QStringLiteral("x"), 0}};
    for (const auto& c : cases) {
        QVariant value = c.in;
        o.clampIndex(value);
        EXPECT_EQ(value.toInt(), c.out) << c.in.toString().toStdString();
    }
    // With no options there is no valid position to fall back on, so the value is left alone.
    FieldOptions none;
    QVariant value = 9;
    none.clampIndex(value);
    EXPECT_EQ(value.toInt(), 9);
}

TEST(FieldOptionsLookups, MakeOptionsAppendsAfterPresentOnes)
{
    FieldOptions o = sampleOptions();
    // Equal texts are not merged, so three options are added to the three present.
    o.makeOptions({"plc1", "plc2", "plc1"}, true);
    ASSERT_EQ(o.options.size(), 6);
    EXPECT_EQ(o.options[3].title, "plc1");
    EXPECT_EQ(o.options[3].type, "plc1");
    // Values count from 0 within the added texts, but the title index stores the position in the
    // full list: the last "plc1" has value 2 and index 5.
    EXPECT_EQ(o.options[4].value.toInt(), 1);
    EXPECT_EQ(o.options[5].value.toInt(), 2);
    EXPECT_EQ(o.indexByTitle.value("plc1"), 5); // a later equal text overwrites
    EXPECT_EQ(o.indexByTitle.value("plc2"), 4);

    FieldOptions byValue;
    byValue.selectValue = true;
    // When choosing by value, the text itself becomes the value, and with false as the second
    // argument the type stays empty.
    byValue.makeOptions({"a", "b"}, false);
    EXPECT_EQ(byValue.options[1].value.toString(), "b");
    EXPECT_TRUE(byValue.options[1].type.isEmpty());
}

// The lookups by name come first because QVariant::fromValue() would itself register the type and
// hide a lacking start-up registration.
TEST(FieldMetaTypes, TravelInVariantsByName)
{
    // Registered at start-up, without an explicit call.
    EXPECT_NE(QMetaType::type("TreeItemConfigField"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("FieldOptions"), int(QMetaType::UnknownType));

    TreeItemConfigField f;
    f.id = "x";
    f.options = sampleOptions();
    // The variant carries a copy of the field including its nested options, which the next checks
    // read back.
    const QVariant carried = QVariant::fromValue(f);
    EXPECT_EQ(carried.value<TreeItemConfigField>().id, "x");
    EXPECT_EQ(carried.value<TreeItemConfigField>().options.options.size(), 3);
    EXPECT_EQ(QVariant::fromValue(f.options).value<FieldOptions>().options[1].title, "Beta");
}

} // namespace
