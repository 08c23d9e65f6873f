/*
 * Checks how syntax tree nodes turn into ExtQVariant documents and back. Trees are written through
 * `serialize` or `writeDocument`, compared as a dump string or a key list, and often read into a
 * fresh node to see what survives. A raw `serialize` keeps members with empty content, while
 * `writeDocument(false)` drops them; its argument turns positions on. Reading may add missing keys
 * to the document and appends to lists, so a node meant to equal its document has to start out
 * fresh. Node kinds without a document form throw std::domain_error.
 */
#include "DocumentDump.h"
#include "SampleTrees.h"
#include "TreeBuilders.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

using namespace TreeBuilders;

namespace {

// WithPositions is a separate bit on top of Write, so the two write modes differ only in the `l`
// and `c` keys. Mode 0, used further down, reads without ReadTags.
const int kWrite = AST::Write;
const int kWritePos = AST::Write | AST::WithPositions;
const int kRead = AST::ReadTags;

// Takes the node by value because `serialize` works in both directions on a mutable node, and this
// way constants and temporaries can be passed too. The result is not cleaned, so an if without
// else still shows its `_else` key.
template <class Node>
ExtQVariant written(Node node, int mode = kWrite)
{
    ExtQVariant doc;
    node.serialize(doc, mode);
    return doc;
}

// Expects std::domain_error with exactly `text`.
void expectDomainError(const std::function<void()> &f, const std::string &text)
{
    // An exception of another type is not caught here; it leaves the helper and gtest fails the
    // test. Comparing with a std::string compares the characters of `what()`, not pointers.
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::domain_error &e) {
        EXPECT_EQ(e.what(), text);
    }
}

// Builds `x := 1`. When positioned, `x` stands at column 3, offset 17 and `1` at column 8, offset
// 22, so each offset is the column plus 14. The statement shares the position of its left side.
AST::statement assignXOne(bool positioned)
{
    const SourcePosition none;
    return assign(identExpr("x", positioned ? at(2, 3, 17) : none),
                  intExpr(1, positioned ? at(2, 8, 22) : none), positioned ? at(2, 3, 17) : none);
}

TEST(TreeDocument, AssignmentExampleShape)
{
    const ExtQVariant doc = written(assignXOne(false));
    EXPECT_EQ(dump(doc),
              "{_statement:{"
              "_left:{_expr:{_expr:{_ident:s'x'},_expr_type:s'ident'},_expr_type:s'primary'},"
              "_right:{_expr:{_expr:{_constant:i1,_constant_type:s'int64_t'},_expr_type:s'constant'},"
              "_expr_type:s'primary'}},"
              "_statement_type:s'assignmentst'}");
    // The dump marks flags and constants alike with `i`, so the 64-bit type of the stored value
    // needs a check of its own.
    const QVariant one = doc.value("_statement").value("_right").value("_expr").value("_expr").value("_constant").scalar;
    EXPECT_EQ(int(one.type()), int(QVariant::LongLong));
}

TEST(TreeDocument, AssignmentWithPositions)
{
    AST::statement s = assignXOne(true);
    // Flags of zero write no `_flags` key, so the expected text starts directly with the position.
    s.get<AST::assignmentst>()._flags = 0;
    // Positions hide nothing else; the statement wrapper itself has none.
    EXPECT_EQ(dump(written(s, kWritePos)),
              "{_statement:{l:i2,c:i3,"
              "_left:{l:i2,c:i3,_expr:{l:i2,c:i3,_expr:{l:i2,c:i3,_ident:s'x'},_expr_type:s'ident'},"
              "_expr_type:s'primary'},"
              "_right:{l:i2,c:i8,_expr:{l:i2,c:i8,_expr:{l:i2,c:i8,_constant:i1,_constant_type:s'int64_t'},"
              "_expr_type:s'constant'},_expr_type:s'primary'}},"
              "_statement_type:s'assignmentst'}");
    // Without the bit the same tree writes no position at all.
    EXPECT_EQ(dump(written(assignXOne(true))), dump(written(assignXOne(false))));
}

// Flags are left out only when they are 0, so -1 is written, and they do not depend on the mode.
// Line and column are each left out when they are -1, independently of one another:
// `SourcePosition(0, -1, 5)` gives `c:i5` and no `l`.
TEST(TreeDocument, BaseKeysComeFirstAndOnlyWhenSet)
{
    struct Case { int flags; SourcePosition pos; int mode; const char *doc; };
    const Case cases[] = {
        {0, at(4, 9), kWrite, "{_ident:s'n'}"},
        {0, at(4, 9), kWritePos, "{l:i4,c:i9,_ident:s'n'}"},
        {36, at(4, 9), kWritePos, "{_flags:i36,l:i4,c:i9,_ident:s'n'}"},
        {36, at(4, 9), kWrite, "{_flags:i36,_ident:s'n'}"},
        {0, SourcePosition(0, -1, 5), kWritePos, "{c:i5,_ident:s'n'}"},
        {0, SourcePosition(0, 6, -1), kWritePos, "{l:i6,_ident:s'n'}"},
        {0, SourcePosition(), kWritePos, "{_ident:s'n'}"},
        {-1, SourcePosition(), kWrite, "{_flags:i-1,_ident:s'n'}"},
    };
    for (const Case &c : cases) {
        AST::ident id(c.pos, "n");
        id._flags = c.flags;
        EXPECT_EQ(dump(written(id, c.mode)), c.doc);
    }
}

TEST(TreeDocument, ScriptIndexAndCharPosAreNeverWritten)
{
    AST::ident id(SourcePosition(7, 1, 2, 300), "n");
    ExtQVariant doc = written(id, kWritePos);
    EXPECT_EQ(dump(doc), "{l:i1,c:i2,_ident:s'n'}");
    AST::ident back;
    back.readDocument(doc);
    EXPECT_EQ(back.position.scriptIndex, -1);
    EXPECT_EQ(back.position.charPos, -1);
    EXPECT_EQ(back.position.line, 1);
    EXPECT_EQ(back.position.column, 2);
}

// Flags and position are optional when reading: without their keys the node keeps what it had,
// here flags 7 and position 2:3. The text in `_ident` is replaced as usual.
TEST(TreeDocument, ReadingWithoutBaseKeysKeepsFields)
{
    ExtQVariant doc;
    doc["_ident"] = ExtQVariant("v");
    AST::ident id(SourcePosition(1, 2, 3, 4), "old");
    id._flags = 7;
    id.readDocument(doc);
    EXPECT_EQ(id._flags, 7);
    EXPECT_EQ(id.position.line, 2);
    EXPECT_EQ(id.position.column, 3);
    EXPECT_EQ(id._ident, "v");
}

// With nothing to write, no key is ever set, so the document stays an empty scalar and does not
// become a map. Reading it back clears the stale text: a missing `_ident` means an empty name,
// unlike missing flags or positions, which leave the node's values alone.
TEST(TreeDocument, EmptyIdentWritesNothing)
{
    ExtQVariant doc = written(AST::ident());
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_EQ(doc.kind, int(ExtQVariant::Scalar));
    AST::ident back(SourcePosition(), "stale");
    back.readDocument(doc);
    EXPECT_TRUE(back._ident.isEmpty());
}

TEST(TreeDocument, EmptyListWritesNoKeyAndMissingKeyReadsEmpty)
{
    AST::expr_list list;
    EXPECT_TRUE(written(list).isEmpty());

    ExtQVariant doc;
    // An unrelated key makes the document a real map, so what is tested is a missing list key and
    // not an empty document.
    doc["other"] = ExtQVariant(1);
    AST::expr_list back;
    back.readDocument(doc);
    EXPECT_TRUE(back._exprs.isEmpty());
    EXPECT_TRUE(back._idents.isEmpty());
}

// The first expr holds no alternative and writes nothing, yet it keeps its place as `~`. Without
// that, `a` would move from index 1 to index 0.
TEST(TreeDocument, ListItemThatWritesNothingIsAnEmptyItem)
{
    AST::expr_list list;
    list._exprs << AST::expr() << identExpr("a");
    EXPECT_EQ(dump(written(list)),
              "{_exprs:[~,{_expr:{_expr:{_ident:s'a'},_expr_type:s'ident'},_expr_type:s'primary'}]}");
    // Cleaning drops empty members but never list items.
    EXPECT_EQ(dump(list.writeDocument(false)),
              "{_exprs:[~,{_expr:{_expr:{_ident:s'a'},_expr_type:s'ident'},_expr_type:s'primary'}]}");
}

// An absent else branch is alternative 0. The raw document has an empty `_else` member and the
// cleaned one has no such key; both must read back as the same tree, so a reader has to treat the
// two alike.
TEST(TreeDocument, IfWithoutElse)
{
    AST::ifst node;
    node._expr = identExpr("a");
    node._if = compound({assign(identExpr("x"), intExpr(1))});

    const ExtQVariant raw = written(node);
    EXPECT_EQ(raw.keys(), QStringList({"_expr", "_if", "_else"}));
    EXPECT_TRUE(raw.value("_else").isEmpty());

    const ExtQVariant clean = node.writeDocument(false);
    EXPECT_EQ(clean.keys(), QStringList({"_expr", "_if"}));

    // Each document is copied into `doc`, because reading may insert the keys it looks for.
    for (ExtQVariant doc : {raw, clean}) {
        AST::ifst back;
        back.readDocument(doc);
        EXPECT_EQ(back._else.which(), 0);
        EXPECT_EQ(back._if.which(), 1);
        EXPECT_EQ(back._if.get<AST::compoundst>()._sequence._statements.size(), 1);
    }
}

// `_field_initializers`, `_attribute` and `_annotation` are filled in but have no key in the
// document, so they are lost on a round trip and come back empty. The missing initializer differs:
// it has a key in the raw form and only cleaning removes it. Anyone who starts to write one of the
// three members must change the expected key list here.
TEST(TreeDocument, DeclarationWithoutInitializerAndNonFormMembers)
{
    AST::var_decl v(at(3, 1));
    v._idents << name("x", at(3, 1));
    v._type = simpleType("Tag_type", at(3, 5));
    AST::named_expr create;
    create._ident = name("create_tag");
    create._expr = constExpr(literal(false));
    AST::named_expr mode;
    mode._ident = name("rw_mode");
    mode._expr = intExpr(0);
    v._field_initializers << create << mode;
    v._attribute = name("Tag");
    v._annotation._expr_list._exprs << identExpr("note");

    const ExtQVariant raw = written(v);
    EXPECT_EQ(raw.keys(), QStringList({"_idents", "_type", "_initializer"}));
    EXPECT_TRUE(raw.value("_initializer").isEmpty());
    EXPECT_EQ(dump(v.writeDocument(false)),
              "{_idents:[{_ident:s'x'}],_type:{_type:{_ident:{_ident:s'Tag_type'}},_type_type:s'simple_type'}}");

    ExtQVariant doc = v.writeDocument(true);
    AST::var_decl back;
    back.readDocument(doc);
    EXPECT_TRUE(back._field_initializers.isEmpty());
    EXPECT_TRUE(back._attribute._ident.isEmpty());
    EXPECT_TRUE(back._annotation._expr_list._exprs.isEmpty());
    EXPECT_EQ(back._initializer.which(), 0);
    EXPECT_EQ(back._type.get<AST::simple_type>()._ident._ident, "Tag_type");
    EXPECT_EQ(back.position.line, 3);
}

// The class name and `_compress` stay in memory only: `Point` comes back empty and `true` comes
// back as false. `_attribute` is written here, although the same member of a var_decl is not. The
// flags are stored as plain numbers, 1 for ClassIsRecord and 2 for SectionPrivate, so renumbering
// those constants would change existing documents.
TEST(TreeDocument, ClassTypeLeavesNameAndCompressOut)
{
    AST::class_type c;
    c._flags = AST::ClassIsRecord;
    c._class_ident = name("Point");
    c._compress = true;
    c._parent = name("Base");
    AST::class_section section;
    section._flags = AST::SectionPrivate;
    AST::var_decl field;
    field._idents << name("x") << name("y");
    field._type = simpleType("int");
    section._var_decls << field;
    c._sections << section;
    c._attribute = name("packed");

    ExtQVariant doc = c.writeDocument(false);
    EXPECT_EQ(dump(doc),
              "{_flags:i1,_parent:{_ident:s'Base'},_sections:[{_flags:i2,_var_decls:[{_idents:[{_ident:s'x'},"
              "{_ident:s'y'}],_type:{_type:{_ident:{_ident:s'int'}},_type_type:s'simple_type'}}]}],"
              "_attribute:{_ident:s'packed'}}");
    AST::class_type back;
    back.readDocument(doc);
    EXPECT_TRUE(back._class_ident._ident.isEmpty());
    EXPECT_FALSE(back._compress);
    EXPECT_EQ(back._flags, 1);
    ASSERT_EQ(back._sections.size(), 1);
    EXPECT_EQ(back._sections[0]._flags, 2);
    EXPECT_EQ(back._sections[0]._var_decls[0]._idents.size(), 2);
}

// The document order wins where it differs from the member order.
TEST(TreeDocument, KeyOrderFollowsTheDocumentTable)
{
    // `_op` is assigned before `_expr` but is written after it, so the order of assignment has no
    // influence. The nodes below can be left at their defaults, because a raw write makes keys for
    // empty single members too.
    AST::unary u;
    u._op = AST::OpMinus;
    u._expr = identExpr("a");
    EXPECT_EQ(written(u).keys(), QStringList({"_expr", "_op"}));

    AST::program p;
    p._ident = name("main");
    EXPECT_EQ(written(p).keys(), QStringList({"_ident", "_block"}));

    AST::binary b;
    EXPECT_EQ(written(b).keys(), QStringList({"_left", "_right", "_op"}));

    AST::forst f;
    EXPECT_EQ(written(f).keys(), QStringList({"_ident", "_downto", "_fromExpr", "_toExpr", "_statement"}));

    AST::proc_def d;
    EXPECT_EQ(written(d).keys(), QStringList({"_proc_decl", "_block", "_isForward"}));
    EXPECT_EQ(written(AST::proc_decl()).keys(), QStringList({"_ident", "_class", "_type"}));
    EXPECT_EQ(written(AST::stProgram()).keys(), QStringList({"_decl_part_list", "_program", "_hasProgram"}));
    EXPECT_EQ(written(AST::array_range()).keys(), QStringList({"_hasLow", "_boundLow", "_boundHigh"}));
    EXPECT_EQ(written(AST::internalexpr()).keys(), QStringList({"_type", "_expr_list"}));
    EXPECT_EQ(written(AST::switchst()).keys(), QStringList({"_case", "_else"}));
}

// Operators are written as bare numbers, so the numeric values of the enum are part of the
// document format. A new operator needs an unused number, and existing ones must not shift.
TEST(TreeDocument, OperatorCodesKeepTheirNumbers)
{
    // 10 and 22 to 25 come from no parse but are legal nodes.
    for (int op : {0, 5, 9, 10, 11, 15, 21, 22, 23, 24, 25}) {
        ExtQVariant doc = binaryExpr(identExpr("a"), op, intExpr(1)).writeDocument(false);
        EXPECT_EQ(doc.value("_expr").value("_op").scalar.toInt(), op);
        AST::expr back;
        back.readDocument(doc);
        EXPECT_EQ(back.get<AST::binary>()._op, op);
    }
    for (int op : {AST::OpPlus, AST::OpMinus, AST::OpNot, AST::OpBitNot}) {
        AST::unary u;
        u._op = op;
        ExtQVariant doc = u.writeDocument(false);
        AST::unary back;
        // 99 is none of the codes tested, so a read that left the field untouched would show up.
        back._op = 99;
        back.readDocument(doc);
        EXPECT_EQ(back._op, op);
    }
}

// A dereference has no content of its own, so the tag is all that identifies it. Cleaning removes
// the empty `_primary_accessor` member but must keep the tag, and reading has to restore
// alternative 3 from the tag alone.
TEST(TreeDocument, DerefAccessorHasEmptyContentThenTag)
{
    AST::primary_accessor a;
    a.set(AST::deref_expr());
    EXPECT_EQ(dump(written(a)), "{_primary_accessor:~,_primary_accessor_type:s'deref_expr'}");
    ExtQVariant clean = a.writeDocument(false);
    EXPECT_EQ(dump(clean), "{_primary_accessor_type:s'deref_expr'}");
    AST::primary_accessor back;
    back.readDocument(clean);
    EXPECT_EQ(back.which(), 3);
}

// Accessors belong to the primary itself and not to the alternative it holds. With alternative 0
// the `_expr` and `_expr_type` keys are missing, but the list is still written and read back.
TEST(TreeDocument, EmptyPrimaryStillWritesItsAccessors)
{
    AST::primary p;
    AST::primary_accessor addr;
    addr.set(AST::address_expr());
    p._accessors << addr;
    EXPECT_EQ(dump(written(p)), "{_accessors:[{_primary_accessor:~,_primary_accessor_type:s'address_expr'}]}");

    ExtQVariant doc = written(p);
    AST::primary back;
    back.readDocument(doc);
    EXPECT_EQ(back.which(), 0);
    ASSERT_EQ(back._accessors.size(), 1);
    EXPECT_EQ(back._accessors[0].which(), 1);
}

TEST(TreeDocument, AddressOfFieldAccessPath)
{
    // '@a.b': ident a, then access b, then address.
    AST::primary p(at(1, 2));
    p.set(name("a", at(1, 2)));
    AST::access_expr access(at(1, 3));
    access._field = name("b", at(1, 4));
    AST::primary_accessor first(at(1, 3));
    first.set(access);
    AST::primary_accessor second;
    second.set(AST::address_expr());
    // Accessors are listed in the order they apply, so the field access precedes the address
    // although `@` comes first in the source text.
    p._accessors << first << second;

    EXPECT_EQ(dump(p.writeDocument(false)),
              "{_expr:{_ident:s'a'},_expr_type:s'ident',_accessors:["
              "{_primary_accessor:{_field:{_ident:s'b'}},_primary_accessor_type:s'access_expr'},"
              "{_primary_accessor_type:s'address_expr'}]}");
}

// The names are a list beside the expressions and may be shorter: two arguments with one name give
// sizes 2 and 1, and nothing pads the gap. Code that walks `_args` must not index `_idents` by the
// number of expressions.
TEST(TreeDocument, NamedCallArguments)
{
    // 'f(a := 1, 2)': two expressions, one name.
    AST::call_expr call;
    call._args._exprs << intExpr(1) << intExpr(2);
    call._args._idents << name("a");
    AST::primary_accessor acc;
    acc.set(call);
    AST::primary p;
    p.set(name("f"));
    p._accessors << acc;
    AST::procst ps;
    ps._primary = p;

    ExtQVariant doc = stmt(ps).writeDocument(false);
    AST::statement back;
    back.readDocument(doc);
    const AST::call_expr &c = back.get<AST::procst>()._primary._accessors[0].get<AST::call_expr>();
    EXPECT_EQ(c._args._exprs.size(), 2);
    ASSERT_EQ(c._args._idents.size(), 1);
    EXPECT_EQ(c._args._idents[0]._ident, "a");
    EXPECT_EQ(c._args._exprs[1].get<AST::primary>().get<AST::constant>().get<qint64>(), 2);
}

// The C++ type handed to `literal` decides the tag, and the tag decides the type on reading. The
// int64 cases go beyond 32 bits: `1 << 40` is 1099511627776, and the smallest value checks that
// the sign and all 64 bits are kept.
TEST(TreeDocument, ConstantsKeepTypeAndValue)
{
    struct Case { AST::constant value; const char *doc; };
    const Case cases[] = {
        {literal(true), "{_constant:b1,_constant_type:s'bool'}"},
        {literal(false), "{_constant:b0,_constant_type:s'bool'}"},
        {literal(qint64(-7)), "{_constant:i-7,_constant_type:s'int64_t'}"},
        {literal(qint64(1) << 40), "{_constant:i1099511627776,_constant_type:s'int64_t'}"},
        {literal(std::numeric_limits<qint64>::min()), "{_constant:i-9223372036854775808,_constant_type:s'int64_t'}"},
        {literal(2.5), "{_constant:d2.5,_constant_type:s'double'}"},
        {literal(QString("it's")), "{_constant:s'it's',_constant_type:s'QString'}"},
        {literal(QString()), "{_constant:s'',_constant_type:s'QString'}"},
    };
    for (const Case &c : cases) {
        ExtQVariant doc = written(c.value);
        EXPECT_EQ(dump(doc), c.doc);
        AST::constant back;
        back.readDocument(doc);
        // The alternative is compared first; writing the value again then proves that tag and
        // value both survived.
        ASSERT_EQ(back.which(), c.value.which());
        EXPECT_EQ(dump(written(back)), c.doc);
    }
}

// The same scalar is read once through the bool field `_downto` and once through the int field
// `_type`, by QVariant's conversion rules. Text counts as false only when it is empty, `0` or
// `false`, so `x` is true; text that is no number gives 0. That is why `true` reads as true but as
// the number 0, while `12` reads as true and 12.
TEST(TreeDocument, ScalarsConvertOnRead)
{
    struct Case { ExtQVariant value; bool asBool; int asInt; };
    const Case cases[] = {
        {ExtQVariant(true), true, 1},
        {ExtQVariant("true"), true, 0},
        {ExtQVariant("false"), false, 0},
        {ExtQVariant("12"), true, 12},
        {ExtQVariant("0"), false, 0},
        {ExtQVariant(), false, 0},
        {ExtQVariant("x"), true, 0},
    };
    for (const Case &c : cases) {
        ExtQVariant doc;
        doc["_downto"] = c.value;
        doc["_type"] = c.value;
        AST::forst f;
        f.readDocument(doc);
        EXPECT_EQ(f._downto, c.asBool) << dump(c.value).toStdString();
        AST::internalfst s;
        s.readDocument(doc);
        EXPECT_EQ(s._type, c.asInt) << dump(c.value).toStdString();
    }

    // Text scalars, as a text reader gives them, still make typed constants.
    struct ConstCase { const char *tag; const char *text; const char *doc; };
    // The tag picks the conversion, not the look of the text: `12` tagged QString stays text. Text
    // that does not parse, such as `junk` for int64_t, gives 0 and raises no error.
    const ConstCase constCases[] = {
        {"int64_t", "9000000000", "{_constant:i9000000000,_constant_type:s'int64_t'}"},
        {"int64_t", "junk", "{_constant:i0,_constant_type:s'int64_t'}"},
        {"double", "0.25", "{_constant:d0.25,_constant_type:s'double'}"},
        {"bool", "false", "{_constant:b0,_constant_type:s'bool'}"},
        {"QString", "12", "{_constant:s'12',_constant_type:s'QString'}"},
    };
    for (const ConstCase &c : constCases) {
        ExtQVariant doc;
        doc["_constant"] = ExtQVariant(c.text);
        doc["_constant_type"] = ExtQVariant(c.tag);
        AST::constant back;
        back.readDocument(doc);
        EXPECT_EQ(dump(written(back)), c.doc);
    }
}

// Tags match by exact spelling, so `IFST` is unknown. The content under `_statement` is then
// dropped and the node stays at alternative 0 without an exception. A known tag whose kind has no
// document form behaves differently and throws.
TEST(TreeDocument, UnknownTagReadsAsEmpty)
{
    struct Case { ExtQVariant tag; };
    const Case cases[] = {{ExtQVariant("nosuchst")}, {ExtQVariant("IFST")}, {ExtQVariant("")}, {ExtQVariant()}};
    for (const Case &c : cases) {
        ExtQVariant doc;
        doc["_statement"]["_expr"]["_expr"]["_ident"] = ExtQVariant("a");
        doc["_statement_type"] = c.tag;
        AST::statement s;
        s.readDocument(doc);
        EXPECT_EQ(s.which(), 0);
    }
}

// Without ReadTags a read never chooses an alternative from the document. Lists still get their
// length from it, so `_exprs` has two items, each holding alternative 0, while names and positions
// are read in full.
TEST(TreeDocument, ReadingWithoutTagsKeepsTheCurrentAlternative)
{
    ExtQVariant doc = assignXOne(true).writeDocument(true);

    // Mode 0 into fresh nodes: scalars, lists and positions, but no alternatives.
    AST::statement fresh;
    fresh.serialize(doc, 0);
    EXPECT_EQ(fresh.which(), 0);

    AST::expr_list list;
    ExtQVariant listDoc = [] {
        AST::expr_list l(at(5, 6));
        l._exprs << identExpr("a") << intExpr(3);
        l._idents << name("k", at(5, 7));
        return l.writeDocument(true);
    }();
    list.serialize(listDoc, 0);
    EXPECT_EQ(list.position.line, 5);
    ASSERT_EQ(list._exprs.size(), 2);
    EXPECT_EQ(list._exprs[0].which(), 0);
    ASSERT_EQ(list._idents.size(), 1);
    EXPECT_EQ(list._idents[0]._ident, "k");
    EXPECT_EQ(list._idents[0].position.column, 7);

    // A node that already holds an alternative reads that alternative's content
    // into a fresh node of its kind, whatever the tag says.
    AST::statement held;
    held.set(AST::assignmentst());
    doc["_statement_type"] = ExtQVariant("ifst");
    held.serialize(doc, 0);
    ASSERT_EQ(held.which(), 2);
    EXPECT_EQ(held.get<AST::assignmentst>().position.line, 2);
    EXPECT_EQ(held.get<AST::assignmentst>()._left.which(), 0);
}

// Reading does not clear a list first, so the one statement in the document lands behind the one
// already there. To replace a tree, read into a new node.
TEST(TreeDocument, ReadingAppendsToExistingLists)
{
    AST::sequence source;
    source._statements << assign(identExpr("b"), intExpr(2));
    ExtQVariant doc = source.writeDocument(false);

    AST::sequence target;
    target._statements << assign(identExpr("a"), intExpr(1));
    target.readDocument(doc);
    ASSERT_EQ(target._statements.size(), 2);
    EXPECT_EQ(target._statements[0].get<AST::assignmentst>()._left.get<AST::primary>().get<AST::ident>()._ident, "a");
    EXPECT_EQ(target._statements[1].get<AST::assignmentst>()._left.get<AST::primary>().get<AST::ident>()._ident, "b");
}

// Looking up a key creates it, so even an empty scalar becomes a map with the keys of the node.
// Keep a copy if the document must stay as it was.
TEST(TreeDocument, ReadingInsertsTheKeysItLooksFor)
{
    ExtQVariant doc;
    AST::whilest w;
    w.readDocument(doc);
    EXPECT_EQ(doc.kind, int(ExtQVariant::Map));
    EXPECT_EQ(doc.keys(), QStringList({"_expr", "_statement"}));
}

TEST(TreeDocument, KindsWithoutFormThrowBothWays)
{
    struct Case { std::function<void(ExtQVariant &, int)> serialize; const char *text; };
    // Wraps a node of any kind in one common call signature, so that different types fit into a
    // single table. The lambda owns a copy of the node and is mutable because `serialize` may
    // change it.
    auto of = [](auto node) {
        return [node](ExtQVariant &doc, int mode) mutable { node.serialize(doc, mode); };
    };
    const Case cases[] = {
        {of(AST::unit()), "unit not defined"},
        {of(AST::unit_spec()), "unit_spec not defined"},
        {of(AST::uses_part()), "uses_part not defined"},
        {of(AST::label_decl_part()), "label_decl_part not defined"},
        {of(AST::set_type()), "set_type not defined"},
        {of(AST::file_type()), "file_type not defined"},
        {of(AST::pointer_type()), "pointer_type not defined"},
        {of(AST::subrange_type()), "subrange_type not defined"},
        {of(AST::enum_type()), "enum_type not defined"},
        {of(AST::function_type()), "function_type not defined"},
        {of(AST::set_construct()), "set_construct not defined"},
        {of(AST::withst()), "withst not defined"},
        {of(AST::tryst()), "tryst not defined"},
        {of(AST::readst()), "readst not defined"},
        {of(AST::strst()), "strst not defined"},
        {of(AST::raisest()), "raisest not defined"},
        {of(AST::inheritedst()), "inheritedst not defined"},
        {of(AST::onst()), "onst not defined"},
    };
    for (const Case &c : cases) {
        // The kind alone causes the exception: neither the direction, the position bit nor an
        // empty document makes a difference.
        for (int mode : {kWrite, kWritePos, kRead, 0}) {
            ExtQVariant doc;
            expectDomainError([&] { c.serialize(doc, mode); }, c.text);
        }
    }
}

// One nested construct without a document form stops the whole operation, and nothing is rolled
// back. After the exception a document or node may be half filled and must not be taken for a
// complete tree.
TEST(TreeDocument, ConstructWithoutFormFailsTheWholeWrite)
{
    AST::sequence seq;
    seq._flags = 3;
    seq._statements << assign(identExpr("a"), intExpr(1)) << stmt(AST::withst());
    ExtQVariant doc;
    expectDomainError([&] { seq.serialize(doc, kWrite); }, "withst not defined");
    // What was written before the failure stays.
    EXPECT_EQ(doc.value("_flags").scalar.toInt(), 3);

    AST::constant set;
    set.set(AST::set_construct());
    expectDomainError([&] { set.writeDocument(false); }, "set_construct not defined");

    // No `_constant` content is given, so the tag alone is enough to make the read throw.
    ExtQVariant setDoc;
    setDoc["_constant_type"] = ExtQVariant("set_construct");
    AST::constant readSet;
    expectDomainError([&] { readSet.readDocument(setDoc); }, "set_construct not defined");

    ExtQVariant withDoc;
    // Statement 0 is readable and statement 1 is not. An element joins the list only once it has
    // been read, so one statement remains after the failure.
    withDoc["_statements"][0]["_statement_type"] = ExtQVariant("assignmentst");
    withDoc["_statements"][1]["_statement_type"] = ExtQVariant("withst");
    AST::sequence readSeq;
    expectDomainError([&] { readSeq.readDocument(withDoc); }, "withst not defined");
    // Elements read before the failure are kept.
    EXPECT_EQ(readSeq._statements.size(), 1);
}

TEST(TreeDocument, DeeplyNestedDocumentIsRefused)
{
    // unary(unary(...)) far deeper than any script; reading must fail cleanly.
    ExtQVariant doc;
    // Each round adds one unary: the first `_expr` is its content, the second its operand, where
    // the next round goes on. The tag is set before the step down, so a parent is not touched
    // again once `cursor` points into it.
    ExtQVariant *cursor = &doc;
    for (int i = 0; i < 5000; ++i) {
        (*cursor)["_expr_type"] = ExtQVariant("unary");
        cursor = &(*cursor)["_expr"]["_expr"];
    }
    AST::expr e;
    // The read has to end in an exception and not exhaust the stack. A depth limit must still let
    // through the 899 nested operators of the next test.
    EXPECT_THROW(e.readDocument(doc), std::domain_error);
}

TEST(TreeDocument, LongOperatorChainRoundTrips)
{
    // 'a0 - a1 - ... - a899' nests left: far deeper than scripts go in practice.
    AST::expr chain = identExpr("a0");
    // The loop runs from 1 to 899 and makes the chain so far the left operand each time, which
    // gives 899 nested binaries with `a0` at the bottom.
    for (int i = 1; i < 900; ++i)
        chain = binaryExpr(chain, AST::OpSub, identExpr(QString("a%1").arg(i)));
    ExtQVariant doc = chain.writeDocument(false);
    AST::expr back;
    back.readDocument(doc);
    const AST::expr *left = &back;
    int depth = 0;
    // Alternative 3 of an expr is the binary, so the walk stops at the primary that holds `a0`.
    while (left->which() == 3) {
        left = &left->get<AST::binary>()._left;
        ++depth;
    }
    EXPECT_EQ(depth, 899);
    EXPECT_EQ(left->get<AST::primary>().get<AST::ident>()._ident, "a0");
}

TEST(TreeDocument, SampleProgramRoundTrip)
{
    AST::pascalSource tree = SampleTrees::stProgramSample();
    const ExtQVariant first = tree.writeDocument(true);

    // Reads from a copy, because reading may add keys and `first` is still needed for the
    // comparison.
    ExtQVariant input = first;
    AST::pascalSource back;
    back.readDocument(input);
    // Two documents are compared, not two trees, since the script index and offset are expected to
    // be lost.
    EXPECT_EQ(dump(back.writeDocument(true)), dump(first));
    EXPECT_EQ(dump(back.writeDocument(false)), dump(tree.writeDocument(false)));

    // Positions come back without script index and character offset.
    const AST::stProgram &program = back.get<AST::stProgram>();
    const AST::proc_decl &decl = program._program._proc_decl;
    EXPECT_EQ(decl.position.line, tree.get<AST::stProgram>()._program._proc_decl.position.line);
    EXPECT_EQ(decl.position.scriptIndex, -1);
    EXPECT_EQ(decl.position.charPos, -1);
    EXPECT_EQ(decl._ident._ident, "Main");
    EXPECT_TRUE(program._hasProgram);
    EXPECT_EQ(back.position.line, -1);
}

TEST(TreeDocument, PascalProgramRoundTrip)
{
    AST::pascalSource tree = SampleTrees::pascalProgramSample();
    const ExtQVariant first = tree.writeDocument(true);
    EXPECT_EQ(first.value("_pascal_type").scalar.toString(), "program");
    // The position keys lead the content of the program node, so the first key is `l`; set flags
    // would come before it.
    EXPECT_EQ(first.value("_pascal").keys().first(), "l");
    ExtQVariant input = first;
    AST::pascalSource back;
    back.readDocument(input);
    EXPECT_EQ(dump(back.writeDocument(true)), dump(first));
}

} // namespace
