/*
 * Checks that syntax tree nodes behave as plain values: they start out empty, copy deeply, empty
 * their lists when moved from, and compare by position. The sum types hold one alternative at a
 * time; set() and clear() change it, which() gives its number with 0 for none, and get() and
 * getIf() reach the content. The trees are put together with the TreeBuilders helpers, then
 * changed through references returned by get(), and the source is read again to see that it was
 * not touched.
 */
#include "TreeBuilders.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

using namespace TreeBuilders;

namespace {

// An unknown position has -1 in all four members, so that 0 stays a usable value for each of them.
void expectUnknown(const SourcePosition &p)
{
    EXPECT_EQ(p.scriptIndex, -1);
    EXPECT_EQ(p.line, -1);
    EXPECT_EQ(p.column, -1);
    EXPECT_EQ(p.charPos, -1);
}

TEST(SyntaxTree, DefaultExprIsEmptyWithUnknownPosition)
{
    const AST::expr e;
    EXPECT_EQ(e.which(), 0);
    EXPECT_TRUE(e.isEmpty());
    expectUnknown(e.position);
    EXPECT_EQ(e._flags, 0);

    // Copying an empty node is a case of its own: there is no content to copy, and the position
    // must stay unknown instead of turning into zeros.
    const AST::expr copy(e);
    EXPECT_EQ(copy.which(), 0);
    expectUnknown(copy.position);
    EXPECT_EQ(copy._flags, 0);
}

TEST(SyntaxTree, DefaultsOfEveryMemberKind)
{
    const AST::forst f;
    EXPECT_TRUE(f._ident._ident.isEmpty());
    EXPECT_FALSE(f._downto);
    EXPECT_EQ(f._fromExpr.which(), 0);
    EXPECT_EQ(f._statement.which(), 0);
    const AST::var_decl v;
    EXPECT_TRUE(v._idents.isEmpty());
    EXPECT_TRUE(v._field_initializers.isEmpty());
    EXPECT_EQ(v._type.which(), 0);
    const AST::onst o;
    // The type sits behind an owning holder. Its get() gives an empty type even in a default node,
    // so it can be read without a null check.
    EXPECT_EQ(o._type.get().which(), 0);
    const AST::gotost g;
    // A plain number has no defined value unless the constructor sets one, so the zero is checked
    // explicitly.
    EXPECT_EQ(g._iconst, 0);
}

TEST(SyntaxTree, PositionConstructorKeepsPositionAndClearsFlags)
{
    // The arguments are line, column, character offset and script index, in that order, as the
    // checks below show.
    const AST::ifst node(at(3, 7, 40, 2));
    EXPECT_EQ(node.position.scriptIndex, 2);
    EXPECT_EQ(node.position.line, 3);
    EXPECT_EQ(node.position.column, 7);
    EXPECT_EQ(node.position.charPos, 40);
    EXPECT_EQ(node._flags, 0);
    // The position applies to the node alone; its child expression is still unknown.
    expectUnknown(node._expr.position);
}

// The copy is changed at three depths: an identifier inside a statement, the length of the
// statement list and a constant. None of it may reach the source.
TEST(SyntaxTree, CopyOfForIsDeep)
{
    AST::forst f(at(1, 1));
    f._ident = name("i", at(1, 5));
    f._fromExpr = intExpr(1);
    f._toExpr = intExpr(10);
    f._statement = compound({assign(identExpr("x"), identExpr("i"))});
    f._flags = 5;

    AST::forst copy(f);
    EXPECT_EQ(copy._flags, 5);
    EXPECT_EQ(copy.position, f.position);
    EXPECT_EQ(copy._ident._ident, "i");

    // Each get() returns a reference into the copy, so the writes below change the tree itself. A
    // wrong alternative anywhere in the chain would throw.
    auto &body = copy._statement.get<AST::compoundst>()._sequence._statements;
    ASSERT_EQ(body.size(), 1);
    auto &target = body[0].get<AST::assignmentst>()._left.get<AST::primary>().get<AST::ident>();
    // Written before the append below, which may move the list's elements and leave this reference
    // dangling.
    target._ident = "changed";
    body.append(assign(identExpr("y"), intExpr(2)));
    copy._toExpr.get<AST::primary>().get<AST::constant>().set(qint64(99));

    const auto &origBody = f._statement.get<AST::compoundst>()._sequence._statements;
    ASSERT_EQ(origBody.size(), 1);
    EXPECT_EQ(origBody[0].get<AST::assignmentst>()._left.get<AST::primary>().get<AST::ident>()._ident, "x");
    EXPECT_EQ(f._toExpr.get<AST::primary>().get<AST::constant>().get<qint64>(), 10);
}

TEST(SyntaxTree, CopyAssignmentOfOnCopiesOwnedType)
{
    AST::onst on;
    on._type = simpleType("Exception");
    AST::onst other;
    // Assignment into an existing node is checked apart from copy construction. If the two nodes
    // shared the owned type, the next line would rename it in both.
    other = on;
    other._type.get().get<AST::simple_type>()._ident._ident = "Other";
    EXPECT_EQ(on._type.get().get<AST::simple_type>()._ident._ident, "Exception");
}

TEST(SyntaxTree, MoveLeavesSourceListsEmpty)
{
    AST::sequence s;
    s._statements << assign(identExpr("a"), intExpr(1)) << assign(identExpr("b"), intExpr(2));

    AST::sequence moved(std::move(s));
    EXPECT_EQ(moved._statements.size(), 2);
    // Reading a node after moving from it is deliberate here: it has to be empty, not merely in
    // some valid state.
    EXPECT_TRUE(s._statements.isEmpty());

    AST::sequence target;
    target._statements << assign(identExpr("c"), intExpr(3));
    // Move assignment replaces the old content: the target had one statement and ends with 2, not
    // 3.
    target = std::move(moved);
    EXPECT_EQ(target._statements.size(), 2);
    EXPECT_TRUE(moved._statements.isEmpty());
}

TEST(SyntaxTree, AskingForAnotherAlternativeThrows)
{
    AST::statement s = assign(identExpr("a"), intExpr(1));
    EXPECT_EQ(s.which(), 2);
    // get() throws on a mismatch and getIf() returns null, so getIf() suits code that probes for
    // an alternative. An empty node, tested last, also counts as a mismatch.
    EXPECT_THROW(s.get<AST::ifst>(), boost::bad_get);
    EXPECT_EQ(s.getIf<AST::ifst>(), nullptr);
    EXPECT_NE(s.getIf<AST::assignmentst>(), nullptr);

    const AST::expr empty;
    EXPECT_THROW(empty.get<AST::primary>(), boost::bad_get);
}

TEST(SyntaxTree, AssigningAnAlternativeReplacesTheContent)
{
    AST::statement s = assign(identExpr("a"), intExpr(1));
    AST::internalfst brk;
    brk._type = AST::IsBreak;
    // The assignment is dropped and the number goes from 2 to 19.
    s.set(brk);
    EXPECT_EQ(s.which(), 19);
    EXPECT_EQ(s.get<AST::internalfst>()._type, 0);
    s.clear();
    EXPECT_EQ(s.which(), 0);
}

// The alternative numbers are fixed: back ends and the document form rely on them.
TEST(SyntaxTree, AlternativeNumbersAreFixed)
{
    struct Case { int actual; int expected; };
    // The sum is taken by value, so each row works on an object of its own, and the generic lambda
    // serves every sum type.
    auto number = [](auto sum, const auto &alt) { sum.set(alt); return sum.which(); };
    // Inserting an alternative in the middle of a sum type shifts the numbers after it, so new
    // ones belong at the end. The rows for constants spell out QString because a bare literal is a
    // pointer, which C++ converts to bool more readily than to a class.
    const Case cases[] = {
        {number(AST::pascalSource(), AST::program()), 1},
        {number(AST::pascalSource(), AST::unit()), 2},
        {number(AST::pascalSource(), AST::stProgram()), 3},
        {number(AST::decl_part(), AST::label_decl_part()), 1},
        {number(AST::decl_part(), AST::var_decl_part()), 4},
        {number(AST::decl_part(), AST::proc_def()), 5},
        {number(AST::decl_part(), AST::uses_part()), 7},
        {number(AST::formal_param(), AST::var_decl()), 1},
        {number(AST::formal_param(), AST::proc_decl()), 2},
        {number(AST::type(), AST::simple_type()), 1},
        {number(AST::type(), AST::subrange_type()), 6},
        {number(AST::type(), AST::class_type()), 9},
        {number(AST::statement(), AST::compoundst()), 1},
        {number(AST::statement(), AST::ifst()), 5},
        {number(AST::statement(), AST::procst()), 9},
        {number(AST::statement(), AST::tryst()), 12},
        {number(AST::statement(), AST::onst()), 18},
        {number(AST::statement(), AST::internalfst()), 19},
        {number(AST::expr(), AST::primary()), 1},
        {number(AST::expr(), AST::unary()), 2},
        {number(AST::expr(), AST::binary()), 3},
        {number(AST::primary(), AST::ident()), 1},
        {number(AST::primary(), AST::internalexpr()), 4},
        {number(AST::primary_accessor(), AST::address_expr()), 1},
        {number(AST::primary_accessor(), AST::access_expr()), 5},
        {number(AST::constant(), true), 1},
        {number(AST::constant(), qint64(1)), 2},
        {number(AST::constant(), 1.5), 3},
        {number(AST::constant(), QString("s")), 4},
        {number(AST::constant(), AST::set_construct()), 5},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

TEST(SyntaxTree, PositionsCompareWithoutCharacterOffset)
{
    struct Case { SourcePosition a; SourcePosition b; bool equal; bool less; };
    const Case cases[] = {
        {{0, 3, 7, 10}, {0, 3, 7, 99}, true, false},
        {{0, 3, 7, -1}, {0, 3, 8, -1}, false, true},
        {{0, 4, 1, 0}, {0, 3, 9, 500}, false, false},
        {{1, 1, 1, 0}, {0, 9, 9, 0}, false, false},
        {{-1, 5, 5, -1}, {0, 1, 1, -1}, false, true},
        {{}, {}, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        if (c.equal) {
            // Equal positions must not be less in either direction, as ordered containers and
            // sorting require.
            EXPECT_FALSE(c.b < c.a);
        }
    }
}

TEST(SyntaxTree, ConstantKeepsItsValueType)
{
    AST::constant c;
    // 1 shifted by 40 does not fit in 32 bits; a value cut to that width would come back as 0.
    c.set(qint64(1) << 40);
    EXPECT_EQ(c.get<qint64>(), qint64(1) << 40);
    c.set(QString("text"));
    EXPECT_EQ(c.which(), 4);
    c.set(false);
    // A stored false is still a value: the number is 1 for bool, not 0 for empty.
    EXPECT_EQ(c.which(), 1);
    EXPECT_FALSE(c.get<bool>());
}

} // namespace
