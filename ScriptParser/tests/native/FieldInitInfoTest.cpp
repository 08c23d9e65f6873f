// Field-initialise information of tag, message and package members: the
// named initialisers of one member declaration, checked and kept as texts.

#include "ParseHelpers.h"
#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/SymbolTable.h"

#include <gtest/gtest.h>

namespace {

// The list of names is kept in two halves because the expected messages join them differently: the
// error for missing initialisers has four tabs between the halves, while the one for an unknown
// initialiser has nothing there.
const char* const kMessageNames =
    "message_format_act*, message_format_deact*, can_deactivated, activate_ack, deactivate_ack, group_act, ";
const char* const kMessageNamesTail =
    "group_deact, activate_log, deactivate_log, auto_ack, db_save_archive, db_save_state";

// Outcome of one declaration, flattened to text so that a whole result can be compared, and
// printed on failure, as a single string.
struct Recorded
{
    QString info;     // "key=value" pairs in key order, ";" between; "-" when nothing was stored
    QString messages; // one "Kind: line:column: text" line each
};

// Flattens the stored information of one member into a line with a fixed order. The name must
// already be lower-cased, because that is how the entries are keyed.
QString infoText(const TypeDef& owner, const QByteArray& name)
{
    // Keeps "no entry" apart from an entry without keys, which would give an empty string.
    if (!owner.fieldInitDocs.contains(name))
        return QStringLiteral("-");
    const ExtQVariant& info = owner.fieldInitDocs.value(name);
    QStringList pairs;
    QStringList keys = info.keys();
    // Sorting makes the text independent of the container's order. The comparison is
    // case-sensitive by character code, so capitals come first, then the underscore, then small
    // letters: Ident, Type, _use, comment.
    keys.sort();
    for (const QString& key : keys)
        pairs << key + QLatin1Char('=') + info.value(key).scalarText();
    return pairs.join(QLatin1Char(';'));
}

// Declares the member of the first declaration in "PROGRAM P VAR <declaration> END_VAR"
// in an owner structure and records its information.
Recorded record(const QString& declaration, const QString& memberTypeName)
{
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(
        QStringLiteral("PROGRAM P VAR\n") + declaration + QStringLiteral("\nEND_VAR END_PROGRAM"));
    // A fatal ASSERT needs a function returning void, so this check only records the failure and
    // the code returns by hand. The empty result then differs from "-" as well, and the caller's
    // comparison also fails.
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
    Recorded result;
    if (parsed.errors)
        return result;
    // A reference into the parsed tree, so parsed has to stay alive until the information is
    // recorded. Only the first declaration of the first part is looked at.
    const AST::var_decl& decl = ParseHelpers::program(parsed)
                                    ._program._block._decl_part_list._parts[0]
                                    .get<AST::var_decl_part>()
                                    ._var_decls[0];
    // Messages and symbols are new for each call, so the collected text belongs to this
    // declaration alone.
    CodeMessageList messages;
    SymbolTable symbols;
    LLVMTypeResolver resolver(&messages, &symbols, nullptr);
    // The member type is a structure whatever its name, even for "int16". The name is what the
    // expectations depend on, through the ttag_ prefix.
    TypeDef memberType(TypeDef::Void, memberTypeName, TypeDef::Structure);
    TypeDef owner(TypeDef::Void, QStringLiteral("dev"), TypeDef::Structure);
    // Lower-cased before use, so a member written T2 is stored and reported as t2.
    const QString name = decl._idents[0]._ident.toLower();
    owner.addField(name, &memberType);
    // The field and its attribute are put on the owner before the call, so the resolver finds the
    // member already declared there.
    owner.setAttribute(name, decl._attribute._ident);
    resolver.recordFieldInitInfo(&owner, name, &memberType, decl);

    result.info = infoText(owner, name.toUtf8());
    QStringList lines;
    // Keeps every message, in the order reported, because some declarations produce two: an
    // unknown group is reported once for its text and once for its initialiser.
    for (const AST::CodeMessage& message : messages.messages())
        lines << message.toString(true);
    result.messages = lines.join(QLatin1Char('\n'));
    return result;
}

// One declaration with its expected outcome. The messages are a QString, unlike the other texts,
// because some rows assemble theirs from the shared name lists.
struct Case
{
    const char* what;
    const char* declaration;
    const char* memberType;
    const char* info;
    QString messages;
};

class FieldInitInfo : public ::testing::TestWithParam<Case>
{
};

// Compares the stored information and the messages of each row. Both are checked in full, so an
// extra key or an extra message fails the row too.
TEST_P(FieldInitInfo, RecordsCheckedInitialisers)
{
    const Case& c = GetParam();
    // The member type is passed separately from the declaration, so a row must keep the two in
    // agreement.
    const Recorded recorded = record(QString::fromUtf8(c.declaration), QString::fromUtf8(c.memberType));
    EXPECT_EQ(recorded.info.toStdString(), c.info) << c.what;
    EXPECT_EQ(recorded.messages.toStdString(), c.messages.toStdString()) << c.what;
}

// Two kinds of failure are kept apart. An unknown name in a tag or message is reported and
// skipped, and the rest is still stored; a value of the wrong kind leaves nothing stored, shown as
// "-". A package ignores unknown names silently. create_tag is stored as _use, and truth values
// become 1 or 0. Messages store neither Ident nor use_struct, and need at least one of the two
// formats; when both are absent the error carries the position -1:-1.
const Case kCases[] = {
    // Tags: keys only for what is given, use_struct from the ttag_ prefix.
    {"tag with rw_mode and comment", "t1 : ttag_int32 <tag> := (rw_mode: 3, comment: 'pump');", "ttag_int32",
     "Ident=t1;Type=ttag_int32;comment=pump;rw_mode=3;use_struct=1", QString()},
    {"tag with every initialiser", "T2 : ttag_bool <tag> := (create_tag: TRUE, db_save_archive: 1, db_save_state: 0);",
     "ttag_bool", "Ident=t2;Type=ttag_bool;_use=1;db_save_archive=1;db_save_state=0;use_struct=1", QString()},
    {"tag without initialisers", "t3 : mytag <tag>;", "mytag", "Ident=t3;Type=mytag;use_struct=0", QString()},
    {"create_tag false", "t4 : ttag_int8 <tag> := (create_tag: FALSE);", "ttag_int8",
     "Ident=t4;Type=ttag_int8;_use=0;use_struct=1", QString()},
    {"unknown tag initialiser, the others still recorded", "t5 : ttag_int8 <tag> := (colour: 1, rw_mode: 2);",
     "ttag_int8", "Ident=t5;Type=ttag_int8;rw_mode=2;use_struct=1",
     QStringLiteral("Error: 2:26: Unknown Tag initializer colour  must be create_tag, db_save_archive, "
                    "db_save_state, comment")},
    {"rw_mode not a number", "t6 : ttag_int8 <tag> := (comment: 'c', rw_mode: 'fast');", "ttag_int8", "-",
     QStringLiteral("Error: 2:40: Tag initializer rw_mode not int!!!")},
    {"comment not constant", "t7 : ttag_int8 <tag> := (comment: x);", "ttag_int8", "-",
     QStringLiteral("Error: 2:26: Tag initializer comment not string!!!")},
    {"create_tag not a truth value", "t8 : ttag_int8 <tag> := (create_tag: 'yes');", "ttag_int8", "-",
     QStringLiteral("Error: 2:26: Tag initializer create_tag not bool!!!")},
    {"db_save_state not constant", "t9 : ttag_int8 <tag> := (db_save_state: y);", "ttag_int8", "-",
     QStringLiteral("Error: 2:26: Tag initializer db_save_state not bool!!!")},
    {"db_save_archive not constant", "ta : ttag_int8 <tag> := (db_save_archive: y);", "ttag_int8", "-",
     QStringLiteral("Error: 2:26: Tag initializer db_save_archive not bool!!!")},
    {"numeric text is an integer", "tb : ttag_int8 <tag> := (rw_mode: '12');", "ttag_int8",
     "Ident=tb;Type=ttag_int8;rw_mode=12;use_struct=1", QString()},

    // Packages: only buffer_pkg_count is read; Type loses its ttag_ prefix.
    {"package with a ttag_ type", "p1 : ttag_pkg1 <package> := (buffer_pkg_count: 8, other: 'x');", "ttag_pkg1",
     "Ident=p1;Type=pkg1;buffer_pkg_count=8;use_struct=1", QString()},
    {"package of a plain type", "p2 : pkgtype <package>;", "pkgtype", "Ident=p2;Type=pkgtype;use_struct=0",
     QString()},
    {"buffer_pkg_count not a number", "p3 : ttag_pkg1 <package> := (buffer_pkg_count: 'many');", "ttag_pkg1",
     "-", QStringLiteral("Error: 2:30: Package initializer buffer_pkg_count not int!!!")},

    // Messages: every accepted initialiser as text, groups as codes.
    {"message with formats, groups and flags",
     "m1 : ttag_bool <message> := (message_format_act: 'On %1', message_format_deact: 'Off', group_act: 'Alarm', "
     "group_deact: 'INFO', can_deactivated: TRUE, activate_ack: 0, deactivate_ack: 1, activate_log: 1, "
     "deactivate_log: 0, auto_ack: FALSE, db_save_archive: 1, db_save_state: 0);",
     "ttag_bool",
     "Type=ttag_bool;activate_ack=0;activate_log=1;auto_ack=0;can_deactivated=1;db_save_archive=1;"
     "db_save_state=0;deactivate_ack=1;deactivate_log=0;group_act=0;group_deact=2;message_format_act=On %1;"
     "message_format_deact=Off",
     QString()},
    {"message with the deactivation format only, group warning",
     "m2 : msgtype <message> := (message_format_deact: 'gone', group_deact: 'Warning');", "msgtype",
     "Type=msgtype;group_deact=1;message_format_deact=gone", QString()},
    {"message without initialisers", "m3 : ttag_bool <message>;", "ttag_bool", "-",
     QStringLiteral("Error: 2:1: Not find Message initializer must be ") + QLatin1String(kMessageNames)
         + QStringLiteral("\t\t\t\t") + QLatin1String(kMessageNamesTail)},
    {"message without a format", "m4 : ttag_bool <message> := (group_act: 'Alarm');", "ttag_bool", "-",
     QStringLiteral("Error: -1:-1: Necessary message initializer 'message_format_act' or 'message_format_deact' "
                    "not assigned to fieldm4")},
    {"unknown group", "m5 : ttag_bool <message> := (message_format_act: 'x', group_act: 'critical');", "ttag_bool",
     "-",
     QStringLiteral("Error: 2:55: Message group may be 'alarm','warning','info' but critical\n"
                    "Error: 2:55: Message initializer group_act error!!!")},
    {"unknown deactivation group", "m6 : ttag_bool <message> := (message_format_act: 'x', group_deact: 'low');",
     "ttag_bool", "-",
     QStringLiteral("Error: 2:55: Message group may be 'alarm','warning','info' but low\n"
                    "Error: 2:55: Message initializer group_deact error!!!")},
    {"group not constant", "m7 : ttag_bool <message> := (message_format_act: 'x', group_act: g);", "ttag_bool",
     "-", QStringLiteral("Error: 2:55: Message initializer group_act not string!!!")},
    {"format not constant", "m8 : ttag_bool <message> := (message_format_act: f);", "ttag_bool", "-",
     QStringLiteral("Error: 2:30: Message initializer message_format_act not string!!!")},
    {"flag not a truth value", "m9 : ttag_bool <message> := (message_format_act: 'x', auto_ack: 'often');",
     "ttag_bool", "-", QStringLiteral("Error: 2:55: Message initializer auto_ack not bool!!!")},
    {"unknown message initialiser, the others still recorded",
     "ma : ttag_bool <message> := (colour: 1, message_format_act: 'x');", "ttag_bool",
     "Type=ttag_bool;message_format_act=x",
     QStringLiteral("Error: 2:30: Unknown Message initializer colour  must be  ") + QLatin1String(kMessageNames)
         + QLatin1String(kMessageNamesTail)},

    // Other attributes record nothing.
    {"readonly member", "r : INT <readonly> := (rw_mode: 3);", "int16", "-", QString()},
    {"member without attribute", "n : INT;", "int16", "-", QString()},
};

// The generated tests are numbered by row, so inserting a row renumbers those after it. The what
// text printed on failure identifies a row regardless of its number.
INSTANTIATE_TEST_SUITE_P(Members, FieldInitInfo, ::testing::ValuesIn(kCases));

// Runs the same wrong value through each truth-value initialiser of a message, so that a text
// naming the wrong initialiser is caught.
TEST(FieldInitInfoMessages, FlagErrorsNameTheirInitialiser)
{
    // Each boolean initialiser of a message has its own text.
    const char* const flags[] = {"db_save_archive", "db_save_state", "can_deactivated", "deactivate_ack",
                                 "activate_ack",    "activate_log",  "deactivate_log",  "auto_ack"};
    for (const char* flag : flags) {
        // The flag is the first initialiser, so its column is the same for every name: the bracket
        // is at 28 and the flag at 29. The valid format after it makes sure the declaration is
        // wrong in one respect only.
        const QString declaration =
            QStringLiteral("m : ttag_bool <message> := (%1: 'no', message_format_act: 'x');").arg(QLatin1String(flag));
        const Recorded recorded = record(declaration, QStringLiteral("ttag_bool"));
        // Although the format is valid, nothing is stored, because one flag of the wrong kind
        // discards the whole member.
        EXPECT_EQ(recorded.info.toStdString(), "-") << flag;
        EXPECT_EQ(recorded.messages.toStdString(),
                  QStringLiteral("Error: 2:29: Message initializer %1 not bool!!!").arg(QLatin1String(flag)).toStdString());
    }
}

// Calls the group lookup directly. Case is ignored but the whole word must match, so "iNfO" gives
// 2 while "alarms" gives -1. A failed lookup also reports one message.
TEST(FieldInitInfoMessages, GroupCodes)
{
    struct GroupCase
    {
        const char* text;
        int code;
    };
    const GroupCase cases[] = {{"alarm", 0}, {"ALARM", 0}, {"Warning", 1}, {"info", 2}, {"iNfO", 2},
                               {"critical", -1}, {"", -1}, {"alarms", -1}};
    for (const GroupCase& c : cases) {
        // A new list for each case, so the counts below refer to this lookup only.
        CodeMessageList messages;
        SymbolTable symbols;
        LLVMTypeResolver resolver(&messages, &symbols, nullptr);
        AST::ident at(SourcePosition(0, 4, 9), QStringLiteral("group_act"));
        EXPECT_EQ(resolver.messageGroupCode(at, QString::fromUtf8(c.text)), c.code) << c.text;
        // A valid code must come without any message; -1 is the only failing value in the table
        // and must come with exactly one.
        if (c.code >= 0) {
            EXPECT_EQ(messages.messages().size(), 0) << c.text;
        } else {
            // Fatal, because the next check reads the first message and must not run on an empty
            // list.
            ASSERT_EQ(messages.messages().size(), 1) << c.text;
            EXPECT_EQ(messages.messages()[0].toString(true).toStdString(),
                      (QStringLiteral("Error: 4:9: Message group may be 'alarm','warning','info' but ")
                       + QString::fromUtf8(c.text))
                          .toStdString());
        }
    }
}

// The rw_mode and comment values are valid and come before the faulty db_save_state, so an
// implementation that stored keys while reading them would leave two behind and fail here.
TEST(FieldInitInfoMessages, FailedMemberKeepsNothingOfItsOwn)
{
    // The first type error ends the member: keys read before it are not kept.
    const Recorded recorded =
        record(QStringLiteral("t : ttag_int8 <tag> := (rw_mode: 3, comment: 'a', db_save_state: z);"),
               QStringLiteral("ttag_int8"));
    EXPECT_EQ(recorded.info.toStdString(), "-");
}

} // namespace

namespace {

// Follows real class members from the script text through lowering to the registered type, where
// record() instead builds the owner by hand and calls the resolver itself.
TEST(FieldInitInfoOfAClass, DeclaredMembersCarryTheirInformation)
{
    // Through the class lowering: the registered class holds one entry per
    // tag, message and package member, under the lower-cased name.
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QStringLiteral(
        "TYPE ttag_pkg1 : CLASS data : int32; END_CLASS END_TYPE\n"
        "TYPE Dev : CLASS\n"
        "  Speed : ttag_float64 <tag> := (rw_mode: 1, create_tag: TRUE);\n"
        "  Fault : ttag_bool <message> := (message_format_act: 'Fault %1', group_act: 'Warning');\n"
        "  Link : ttag_pkg1 <package> := (buffer_pkg_count: 2);\n"
        "  plain : int32;\n"
        "END_CLASS END_TYPE\nPROGRAM P\nEND_PROGRAM\n"));
    ASSERT_EQ(parsed.errors, 0);
    CodeMessageList messages;
    // Declared before the generator, which is given its address, so that it is destroyed after it.
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    // Lowering the tree is what registers the class and records the information of its members;
    // the lookup of "dev" below depends on it.
    lowerTreeForX86_64(generator, parsed.tree);
    // The script is meant to be valid, so any message at all is a failure, and its text is shown.
    EXPECT_EQ(messageLines(messages).toStdString(), "");
    TypeDef* dev = generator.compileSymbols()->findType(QStringLiteral("dev"));
    // Covers both a missing class and one registered as something else, before dev is
    // dereferenced.
    ASSERT_TRUE(dev && dev->isStruct());
    // The keys are compared without sorting, so they must arrive in ascending order rather than in
    // the order declared, which was Speed, Fault, Link. The member plain has no attribute and must
    // not appear.
    EXPECT_EQ(dev->fieldInitDocs.keys(),
              (QList<QByteArray>{QByteArrayLiteral("fault"), QByteArrayLiteral("link"), QByteArrayLiteral("speed")}));
    // A tag keeps the full type name ttag_float64, whereas the package below is stored as pkg1
    // without its prefix. create_tag: TRUE shows up as _use=1.
    EXPECT_EQ(infoText(*dev, "speed").toStdString(), "Ident=speed;Type=ttag_float64;_use=1;rw_mode=1;use_struct=1");
    // The group 'Warning' is stored as code 1, and the %1 in the format stays as written.
    EXPECT_EQ(infoText(*dev, "fault").toStdString(), "Type=ttag_bool;group_act=1;message_format_act=Fault %1");
    EXPECT_EQ(infoText(*dev, "link").toStdString(), "Ident=link;Type=pkg1;buffer_pkg_count=2;use_struct=1");
    // Comes after the last use of dev, which was obtained from this generator's symbol table.
    generator.releaseModule();
}

} // namespace
