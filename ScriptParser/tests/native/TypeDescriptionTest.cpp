// The type description of a compiled module: external variables of a class
// with tag, message and package members give the "tags", "mess" and "pkg"
// trees and "RootVars"; the description is written as YAML by our writer
// and read back by PyYAML.

#include "ScriptLowering.h"

#include "PyYamlReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// One class carries a tag, a message and a package member plus the plain count, which belongs to
// none of the three trees. Two externals of that class, with an int32 between them, show that the
// member entries are repeated under each variable's own path and that RootVars keeps the order of
// declaration.
const char kStations[] = "TYPE Station : CLASS\n"
                         "  level : ttag_int32 <tag> := (comment: 'level m', rw_mode: 3, db_save_state: true);\n"
                         "  alarm : bool <message> := (message_format_act: 'high %1', group_act: 'Alarm',\n"
                         "                             auto_ack: false);\n"
                         "  link : ttag_int8 <package> := (buffer_pkg_count: 4);\n"
                         "  count : int32;\n"
                         "END_CLASS END_TYPE\n"
                         "PROGRAM Main\n"
                         "VAR_EXTERNAL\n"
                         "  north : Station;\n"
                         "  total : int32;\n"
                         "  south : Station;\n"
                         "END_VAR\n"
                         "total := total + 1;\n"
                         "END_PROGRAM\n";

// The call's parentheses keep a braced list together as one macro argument. The preprocessor does
// not treat braces as grouping, so a QJsonObject{...} written directly in EXPECT_EQ would be split
// at its commas.
QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    return QJsonObject(members);
}

// Our writer leaves texts such as "3" unquoted, which PyYAML reads as
// numbers: every scalar is compared as its text.
QJsonValue asTexts(const QJsonValue& value)
{
    // Containers are rebuilt recursively with their keys and item order unchanged, so only scalars
    // at the leaves are converted.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), asTexts(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(asTexts(item));
        return out;
    }
    // Seventeen significant digits tell any two doubles apart, and the 'g' format drops trailing
    // zeros: 3.0 becomes "3", which is how the expected values below are written.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    // Booleans become "1" and "0", so a true read back by PyYAML compares equal to the "1"
    // expected for db_save_state.
    if (value.isBool())
        return QString::number(value.toBool() ? 1 : 0);
    // Strings pass through, and so does null, which therefore stays different from an empty text.
    return value;
}

class TypeDescriptionTest : public ::testing::Test
{
protected:
    // The description of script as PyYAML reads it from our YAML.
    QJsonObject describe(const char* script)
    {
        // The checks here are EXPECT_ and not ASSERT_, because a fatal assertion needs a function
        // returning void. After a failure the helper carries on, and the caller's comparisons run
        // on whatever was read.
        EXPECT_TRUE(lowerScriptForX86_64(generator, QString::fromUtf8(script)));
        expectModuleVerifies(generator);
        EXPECT_EQ(messageLines(messages).toStdString(), "");
        const ExtQVariant description = generator.compileSymbols()->buildTypeDescription();
        // The order of the four sections has to be checked on the ExtQVariant itself, since
        // QJsonObject sorts its keys and the order is lost once the file is read back.
        EXPECT_EQ(description.keyOrder, (QStringList{QStringLiteral("tags"), QStringLiteral("mess"),
                                                     QStringLiteral("pkg"), QStringLiteral("RootVars")}));
        // The directory and its file are removed when this object goes out of scope, so the YAML
        // must be read before the function returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("description.yaml"));
        EXPECT_TRUE(description.save(path, ExtQVariant::Yaml));
        QString error;
        const QJsonValue read = pyYamlFile(path, &error);
        EXPECT_TRUE(read.isObject()) << error.toStdString();
        // If the document is not an object, toObject() yields an empty one and the caller's
        // comparisons fail as well.
        return asTexts(read).toObject();
    }

    // The generator is given the addresses of messages and registry, so both are declared before
    // it: members are built in this order and destroyed in reverse.
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};
};

TEST_F(TypeDescriptionTest, ExternalClassesGiveTheThreeTreesAndRootVars)
{
    const QJsonObject doc = describe(kStations);

    // Field-initialise information of each member, under the variable's path.
    const QJsonObject level = object({{"comment", "level m"},
                                      {"rw_mode", "3"},
                                      {"db_save_state", "1"},
                                      {"use_struct", "1"},
                                      {"Type", "ttag_int32"},
                                      {"Ident", "level"}});
    // The expected values differ from the script's text: group_act is written 'Alarm' but arrives
    // as "0", and auto_ack: false also arrives as "0". Unlike level, this plain bool has no
    // use_struct or Ident entry.
    const QJsonObject alarm =
        object({{"message_format_act", "high %1"}, {"group_act", "0"}, {"auto_ack", "0"}, {"Type", "bool"}});
    // The package entry gives its type as int8, without the ttag_ prefix that the tag entry of
    // level keeps.
    const QJsonObject link =
        object({{"buffer_pkg_count", "4"}, {"use_struct", "1"}, {"Type", "int8"}, {"Ident", "link"}});
    // Whole trees are compared, so a surplus entry, for example one for north.count, fails as
    // surely as a missing one.
    EXPECT_EQ(doc.value("tags").toObject(), object({{"north.level", level}, {"south.level", level}}));
    EXPECT_EQ(doc.value("mess").toObject(), object({{"north.alarm", alarm}, {"south.alarm", alarm}}));
    EXPECT_EQ(doc.value("pkg").toObject(), object({{"north.link", link}, {"south.link", link}}));

    // The external variables in declaration order.
    const QJsonArray roots = doc.value("RootVars").toArray();
    ASSERT_EQ(roots.size(), 3);
    const char* const names[] = {"north", "total", "south"};
    // The script writes Station, but type names are reported in lower case.
    const char* const types[] = {"station", "int32", "station"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const QJsonObject root = roots.at(i).toObject();
        EXPECT_EQ(root.value("Ident").toString(), QLatin1String(names[i]));
        EXPECT_EQ(root.value("TypeIdent").toString(), QLatin1String(types[i]));
        EXPECT_EQ(root.value("use_struct").toString(), QStringLiteral("0"));
        EXPECT_EQ(root.value("gen_script").toString(), QStringLiteral("1"));
        const QJsonObject type = root.value("Type").toObject();
        EXPECT_EQ(type.value("userAlias").toString(), QLatin1String(types[i]));
        // Index 1 is total, the one root that is not of a class, hence its different category.
        EXPECT_EQ(type.value("category").toString(), QLatin1String(i == 1 ? "0" : "3"));
    }
}

TEST_F(TypeDescriptionTest, TagTypedRootsAndArraysOfTaggedClasses)
{
    // The root raw has a tag type but no <tag> attribute: it must stay out of the tags tree, while
    // its RootVars entry has use_struct set.
    const QJsonObject doc = describe("TYPE Cell : CLASS\n"
                                     "  t : ttag_float64 <tag>;\n"
                                     "END_CLASS END_TYPE\n"
                                     "PROGRAM Main\n"
                                     "VAR_EXTERNAL\n"
                                     "  raw : ttag_int16;\n"
                                     "  cells : ARRAY [0..1] OF Cell;\n"
                                     "END_VAR\n"
                                     "END_PROGRAM\n");
    // With no initialiser in the script, just these three keys remain.
    const QJsonObject t =
        object({{"use_struct", "1"}, {"Type", "ttag_float64"}, {"Ident", "t"}});
    // An array of a class is expanded by index: bounds 0..1 give the paths cells[0].t and
    // cells[1].t.
    EXPECT_EQ(doc.value("tags").toObject(), object({{"cells[0].t", t}, {"cells[1].t", t}}));
    EXPECT_TRUE(doc.value("mess").toObject().isEmpty());
    EXPECT_TRUE(doc.value("pkg").toObject().isEmpty());
    const QJsonArray roots = doc.value("RootVars").toArray();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots.at(0).toObject().value("Ident").toString(), QStringLiteral("raw"));
    EXPECT_EQ(roots.at(0).toObject().value("use_struct").toString(), QStringLiteral("1"));
    EXPECT_EQ(roots.at(1).toObject().value("TypeIdent").toString(), QStringLiteral("array[0..1] of cell"));
    EXPECT_EQ(roots.at(1).toObject().value("use_struct").toString(), QStringLiteral("0"));
}

// The trees list a class's members in declaration order (field names in
// lower case), never in the order of a hash of their names, so two compiles
// of one script write the same bytes.
TEST_F(TypeDescriptionTest, TreesListTheMembersInDeclarationOrder)
{
    // The names are deliberately neither sorted nor of uniform case, so an alphabetical or hashed
    // order cannot pass by chance: sorted, alpha would come before Zeta.
    const QStringList tagNames{"Zeta", "alpha", "mike", "bravo", "yankee", "charlie", "xray", "delta", "whiskey", "echo"};
    const QStringList messageNames{"quebec", "Oscar", "lima", "kilo", "india"};
    const QStringList packageNames{"romeo", "papa", "golf", "hotel"};
    QString script = QStringLiteral("TYPE Board : CLASS\n");
    for (const QString& name : tagNames)
        script += QStringLiteral("  %1 : ttag_int32 <tag>;\n").arg(name);
    for (const QString& name : messageNames)
        script += QStringLiteral("  %1 : bool <message> := (message_format_act: 'on');\n").arg(name);
    for (const QString& name : packageNames)
        script += QStringLiteral("  %1 : ttag_int8 <package> := (buffer_pkg_count: 2);\n").arg(name);
    script += QStringLiteral("END_CLASS END_TYPE\nPROGRAM Main\nVAR_EXTERNAL\n  board : Board;\nEND_VAR\nEND_PROGRAM\n");

    ASSERT_TRUE(lowerScriptForX86_64(generator, script));
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    // The description is examined directly, without the YAML round trip of describe(), because
    // JSON objects would return the keys sorted.
    const ExtQVariant description = generator.compileSymbols()->buildTypeDescription();
    const struct
    {
        const char* tree;
        // The rows refer to the lists above without copying them, so those lists must outlive the
        // array.
        const QStringList& members;
    } cases[] = {{"tags", tagNames}, {"mess", messageNames}, {"pkg", packageNames}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        QStringList expected;
        // The expected path has the lower-case member name: Zeta is looked for as board.zeta.
        for (const QString& name : c.members)
            expected << QStringLiteral("board.") + name.toLower();
        // Joining the keys makes the comparison depend on their order and prints both sequences in
        // full when it fails.
        EXPECT_EQ(description.value(QLatin1String(c.tree)).writtenKeys().join(' ').toStdString(),
                  expected.join(' ').toStdString());
    }
}

} // namespace
