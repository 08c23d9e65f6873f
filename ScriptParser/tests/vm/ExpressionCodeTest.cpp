// Expression lowering of the VM back end: small programs and the instructions
// their one statement compiles to, worked out by hand from the frame layout
// (locals from offset 0 at level 1 in the program routine).

#include "VmCodeCases.h"

#include "GoldenListing.h"
#include "ast/CodeMessageList.h"
#include "vm/CodeGenerator.h"
#include "vm/ExternalRegistry.h"
#include "vm/TypeRegistry.h"

#include <gtest/gtest.h>

using VmCodeCases::compileVm;
using VmCodeCases::Compiled;

namespace {

// i 0, j 1, k 2, r 3, b 4, c 5, s 6, a 7..11 (one zero push each).
const char* const Declarations = "VAR i, j : INT; k : LINT; r : REAL; b, c : BOOL; s : STRING;\n"
                                 "    a : ARRAY [1..5] OF INT; END_VAR\n";
// Seven scalars give seven pushes, and the array adds one push that zeroes its five slots, so the
// 12 slots of the frame take 8 instructions. A local added to Declarations has to be counted here
// too. Otherwise bodyOf cuts at the wrong place and the listings compared with it shift.
constexpr int InitLines = 8;

QString program(const QString& statements)
{
    return QStringLiteral("PROGRAM Main\n") + QLatin1String(Declarations) + statements
           + QStringLiteral("\nEND_PROGRAM\n");
}

// The statements' instructions: the program routine without its zero pushes
// and its closing RET.
QStringList bodyOf(const Compiled& compiled)
{
    // Only listings built on program() fit this cut. Tests that declare their own variables take
    // the whole routine and drop their own number of zero pushes with mid().
    return VmCodeCases::programBody(compiled, InitLines);
}

// The operands are the frame offset, the level, the slot count and a flag. The flag is true for
// these non-pointer variables and false where a pointer variable is named without following it. As
// each local before a takes one slot, the offset equals the place in the declaration list: r is
// fourth, so 3.
const QString RefI = QStringLiteral("REF int32:0 int32:1 int32:1 bool:true");
const QString RefJ = QStringLiteral("REF int32:1 int32:1 int32:1 bool:true");
const QString RefK = QStringLiteral("REF int32:2 int32:1 int32:1 bool:true");
const QString RefR = QStringLiteral("REF int32:3 int32:1 int32:1 bool:true");
const QString RefB = QStringLiteral("REF int32:4 int32:1 int32:1 bool:true");
const QString RefC = QStringLiteral("REF int32:5 int32:1 int32:1 bool:true");
const QString RefS = QStringLiteral("REF int32:6 int32:1 int32:1 bool:true");
// An array is referenced as a whole: offset 7 follows s at 6, and the slot count is 5 for bounds
// 1..5.
const QString RefA = QStringLiteral("REF int32:7 int32:1 int32:5 bool:true");
// The choice between the two stores depends on what the right side left on the stack. In "i := j +
// 1" BINOP leaves a value, so Store follows. In "i := a[2]" IDX leaves a reference to the element,
// so StoreRef has to read through it. In both, the reference to the target was pushed first and
// lies below.
const QString Store = QStringLiteral("MOVS int32:1 int32:1");       // value into a variable
const QString StoreRef = QStringLiteral("MOVS int32:3 int32:1");    // a reference's value into a variable

// The value comes with its type prefix, such as "int64:1". The trailing 1 is the number of slots
// filled, so this helper does not fit the zeroing of an array, which uses 5.
QString push(const QString& value)
{
    return QStringLiteral("PUSH ") + value + QStringLiteral(" int32:1");
}

// One row of the table below. A row may hold several statements; their code follows in source
// order with nothing between, so expected is one continuous listing.
struct CodeCase
{
    // Shown through SCOPED_TRACE when a check fails, which is the only way to tell the rows apart,
    // since they share the same check lines.
    const char* name;
    const char* statement;
    QStringList expected;
};

} // namespace

// Covers operators and built-in functions on scalars, strings and array elements. Each row is a
// separate compilation, so no state carries over from one row to the next and rows can be added or
// reordered freely.
TEST(ExpressionCodeTest, StatementsCompileToTheWorkedOutInstructions)
{
    // BINOP names the operation first and the kind it computes in second. INT with INT gives kind
    // 7, an int64 literal or a LINT raises it to 9, a REAL to 2, strings use 12 and booleans 0. So
    // "i < j" ends in "int32:16 int32:7" but "j < 3" in "int32:16 int32:9". In MULTO the third
    // operand is the argument count: max(i, j, 3) ends in 3. A chain such as eq(i, j, k) loads its
    // middle argument twice, once for each pair, and then joins the two results.
    const QList<CodeCase> cases = {
        {"integer literal is int64, sum promoted to it", "i := j + 1;",
         {RefI, RefJ, push("int64:1"), "BINOP int32:0 int32:9 int32:0", Store}},
        {"real literal is float64", "r := 1.5;", {RefR, push("float64:1.5"), Store}},
        {"boolean and string literals", "b := TRUE; s := 'ab';",
         {RefB, push("bool:true"), Store, RefS, push("string:'ab'"), Store}},
        {"equality of scalars compares in the promoted kind", "b := i = r;",
         {RefB, RefI, RefR, "BINOP int32:20 int32:2 int32:0", Store}},
        {"inequality of same-kind scalars", "b := i <> j;", {RefB, RefI, RefJ, "BINOP int32:21 int32:7 int32:0", Store}},
        {"AND of comparisons is logical", "b := (i < j) AND (j < 3);",
         {RefB, RefI, RefJ, "BINOP int32:16 int32:7 int32:0", RefJ, push("int64:3"), "BINOP int32:16 int32:9 int32:0",
          "BINOP int32:12 int32:0 int32:0", Store}},
        {"OR and XOR of booleans: XOR is their bitwise exclusive or", "b := b OR c; b := b XOR c;",
         {RefB, RefB, RefC, "BINOP int32:14 int32:0 int32:0", Store, RefB, RefB, RefC,
          "BINOP int32:10 int32:0 int32:0", Store}},
        {"AND, OR and XOR of integers are bitwise", "k := k AND 3; k := k OR 3; k := k XOR 3;",
         {RefK, RefK, push("int64:3"), "BINOP int32:6 int32:9 int32:0", Store, RefK, RefK, push("int64:3"),
          "BINOP int32:9 int32:9 int32:0", Store, RefK, RefK, push("int64:3"), "BINOP int32:10 int32:9 int32:0",
          Store}},
        {"bitwise operator on reals computes in int64", "r := r & r;",
         {RefR, RefR, RefR, "BINOP int32:6 int32:9 int32:0", Store}},
        {"mod, div and slash", "k := k MOD 3; k := k DIV 2; r := r / 2.0;",
         {RefK, RefK, push("int64:3"), "BINOP int32:2 int32:9 int32:0", Store, RefK, RefK, push("int64:2"),
          "BINOP int32:4 int32:9 int32:0", Store, RefR, RefR, push("float64:2"), "BINOP int32:5 int32:2 int32:0",
          Store}},
        {"multiplication binds tighter", "k := k + 2 * k;",
         {RefK, RefK, push("int64:2"), RefK, "BINOP int32:3 int32:9 int32:0", "BINOP int32:0 int32:9 int32:0",
          Store}},
        {"shifts", "k := k SHL 2;", {RefK, RefK, push("int64:2"), "BINOP int32:7 int32:9 int32:0", Store}},
        {"unary minus keeps the operand's type", "i := -j;", {RefI, RefJ, "UNOP int32:1 int32:7", StoreRef}},
        {"NOT of a boolean", "b := NOT c;", {RefB, RefC, "UNOP int32:2 int32:0", StoreRef}},
        {"bitwise not complements a copy of the variable", "i := ~j;",
         {RefI, RefJ, "DEREF int32:1", "UNOP int32:3 int32:7", StoreRef}},
        {"bitwise not of a real computes in int64", "r := ~1.5;",
         {RefR, push("float64:1.5"), "UNOP int32:3 int32:9", Store}},
        {"string concatenation", "s := s + 'x';", {RefS, RefS, push("string:'x'"), "BINOP int32:0 int32:12 int32:0", Store}},
        {"array element", "i := a[2];", {RefI, RefA, push("int64:2"), "IDX int32:1 int32:1", StoreRef}},
        {"array element by variable index", "a[i] := 7;",
         {RefA, RefI, "IDX int32:1 int32:1", push("int64:7"), Store}},
        {"string character", "b := s[1] = 'a';",
         {RefB, RefS, push("int64:1"), "IDX_ST", push("string:'a'"), "BINOP int32:20 int32:12 int32:0", Store}},
        {"parenthesised list leaves its element", "k := (k + 1);",
         {RefK, RefK, push("int64:1"), "BINOP int32:0 int32:9 int32:0", Store}},
        {"max folds over its arguments in their common kind", "i := max(i, j, 3);",
         {RefI, RefI, RefJ, push("int64:3"), "MULTO int32:24 int32:9 int32:3", Store}},
        {"max and min compare in the common kind, not the last argument's", "k := max(k, i); i := min(i, b);",
         {RefK, RefK, RefI, "MULTO int32:24 int32:9 int32:2", Store, RefI, RefI, RefB, "MULTO int32:23 int32:7 int32:2",
          Store}},
        {"min, add and mul", "k := min(k, 1); k := add(k, 1, 2); k := mul(k, 2);",
         {RefK, RefK, push("int64:1"), "MULTO int32:23 int32:9 int32:2", Store, RefK, RefK, push("int64:1"),
          push("int64:2"), "MULTO int32:0 int32:9 int32:3", Store, RefK, RefK, push("int64:2"),
          "MULTO int32:3 int32:9 int32:2", Store}},
        {"and, or, xor functions: logical on booleans, bitwise otherwise",
         "b := and(b, c); b := or(b, c); b := xor(b, c); i := and(i, j); i := or(i, j); i := xor(i, j);",
         {RefB, RefB, RefC, "MULTO int32:12 int32:0 int32:2", Store, RefB, RefB, RefC, "MULTO int32:14 int32:0 int32:2",
          Store, RefB, RefB, RefC, "MULTO int32:15 int32:0 int32:2", Store, RefI, RefI, RefJ,
          "MULTO int32:6 int32:7 int32:2", Store, RefI, RefI, RefJ, "MULTO int32:9 int32:7 int32:2", Store, RefI, RefI,
          RefJ, "MULTO int32:10 int32:7 int32:2", Store}},
        {"concat is a string fold", "s := concat(s, 'a', 'b');",
         {RefS, RefS, push("string:'a'"), push("string:'b'"), "MULTO int32:0 int32:12 int32:3", Store}},
        {"mux selects in the last argument's kind", "k := mux(1, k, 2);",
         {RefK, push("int64:1"), RefK, push("int64:2"), "MULTO int32:25 int32:9 int32:3", Store}},
        {"low and high push the array bounds", "i := low(a) + high(a);",
         {RefI, "PUSH int64:1 int32:1", "PUSH int64:5 int32:1", "BINOP int32:0 int32:7 int32:0", Store}},
        {"inc and dec step the variable and drop the reference", "inc(i); dec(k);",
         {RefI, "UNOP int32:4 int32:7", "POP int32:1", RefK, "UNOP int32:5 int32:9", "POP int32:1"}},
        {"eq chain of two compares once", "b := eq(i, j);", {RefB, RefI, RefJ, "BINOP int32:20 int32:7 int32:0", Store}},
        {"eq chain of three: each pair in its own kind, joined by a logical and", "b := eq(i, j, k);",
         {RefB, RefI, RefJ, "BINOP int32:20 int32:7 int32:0", RefJ, RefK, "BINOP int32:20 int32:9 int32:0",
          "BINOP int32:12 int32:0 int32:0", Store}},
        {"ne, ge, gt, le, lt chains", "b := ne(i, r); b := ge(i, j); b := gt(i, j); b := le(i, j); b := lt(i, 1);",
         {RefB, RefI, RefR, "BINOP int32:21 int32:2 int32:0", Store, RefB, RefI, RefJ, "BINOP int32:19 int32:7 int32:0",
          Store, RefB, RefI, RefJ, "BINOP int32:17 int32:7 int32:0", Store, RefB, RefI, RefJ,
          "BINOP int32:18 int32:7 int32:0", Store, RefB, RefI, push("int64:1"), "BINOP int32:16 int32:9 int32:0", Store}},
    };
    // A listing that differs lets the loop go on to the next row, while a row that does not link
    // ends the test, because ASSERT returns from the function.
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled compiled = compileVm(program(QString::fromUtf8(c.statement)));
        // Without this stop the listing check would run on a program that did not compile; the
        // joined messages tell why instead.
        ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
        // Joining the lines makes one comparison cover content, order and number of instructions,
        // so an extra or missing instruction fails as well as a changed one.
        EXPECT_EQ(bodyOf(compiled).join(QLatin1Char('\n')), c.expected.join(QLatin1Char('\n')));
    }
}

// This checks the part that bodyOf cuts away, and so the count in InitLines.
TEST(ExpressionCodeTest, ZeroPushesOfTheLocalsComeFirst)
{
    // With no statements, the routine consists of the zero pushes and RET alone.
    const Compiled compiled = compileVm(program(QString()));
    ASSERT_TRUE(compiled.linked);
    // The whole routine is taken, not bodyOf, which would return nothing to look at here. The
    // expected size is the 8 pushes plus RET, and the check on it also guards the access to index
    // 6 below.
    QStringList lines = VmCodeCases::routine(compiled, QStringLiteral("main"));
    // The string's zero is whatever a string-kind zero value holds.
    ASSERT_EQ(lines.size(), 9);
    // Index 6 is s, the seventh local. Only its type prefix is checked; the line is then removed
    // so that the others can be compared exactly.
    EXPECT_TRUE(lines[6].startsWith(QLatin1String("PUSH string:"))) << lines[6].toStdString();
    lines.removeAt(6);
    // The label of the routine is printed on its first instruction, here the push for i. The
    // pushes follow declaration order with the zero of each type: int32 for INT, int64 for LINT,
    // float64 for REAL. The last push covers the five array slots at once.
    const QStringList expected = {
        "PUSH int32:0 int32:1 label=main", "PUSH int32:0 int32:1", "PUSH int64:0 int32:1", "PUSH float64:0 int32:1",
        "PUSH bool:false int32:1",         "PUSH bool:false int32:1", "PUSH int32:0 int32:5", "RET"};
    EXPECT_EQ(lines.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// Records are compared slot by slot with CMPS in place of BINOP, as they have no single kind to
// compute in. Equality and inequality differ only in its first operand, 3 and 7; the second is the
// number of slots, 2 for Pair.
TEST(ExpressionCodeTest, RecordEqualityComparesAllSlotsAndOrderingIsRefused)
{
    const QString script = QStringLiteral("TYPE Pair : RECORD x : INT; y : REAL; END_RECORD END_TYPE\n"
                                          "PROGRAM Main\n"
                                          "VAR p, q : Pair; b : BOOL; END_VAR\n"
                                          "b := p = q;\n"
                                          "b := p <> q;\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // Pair takes one slot for x and one for y, so p lies at 0..1, q at 2..3 and b at 4. The third
    // operand is the width of the whole record.
    const QString refP = QStringLiteral("REF int32:0 int32:1 int32:2 bool:true");
    const QString refQ = QStringLiteral("REF int32:2 int32:1 int32:2 bool:true");
    const QString refB = QStringLiteral("REF int32:4 int32:1 int32:1 bool:true");
    // Record fields are zeroed by a push each: two for p, two for q and one for b make the five
    // lines skipped.
    const QStringList body = VmCodeCases::routine(compiled, QStringLiteral("main")).mid(5);
    const QStringList expected = {refB, refP, refQ, "CMPS int32:3 int32:2", Store,
                                  refB, refP, refQ, "CMPS int32:7 int32:2", Store, "RET"};
    EXPECT_EQ(body.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));

    const Compiled refused = compileVm(QString(script).replace(QStringLiteral("b := p <> q;"), QStringLiteral("b := p < q;")));
    EXPECT_FALSE(refused.linked);
    EXPECT_TRUE(refused.messages.contains(QStringLiteral("Error: 5:6: Only compare allowed for non-scalar.")))
        << refused.messages.join(QLatin1Char('\n')).toStdString();
}

// Both records have a field v, so the statement shows which WITH wins. Searching the outer record
// first would turn v into o's second field, offset 0 with ADDRF 1, and the listing would differ.
// The name u exists only in Outer, so its lookup has to go on past n.
TEST(ExpressionCodeTest, WithResolvesFieldsOfTheInnermostRecordFirst)
{
    const QString script = QStringLiteral("TYPE Inner : RECORD v : INT; w : INT; END_RECORD END_TYPE\n"
                                          "TYPE Outer : RECORD u : INT; v : INT; END_RECORD END_TYPE\n"
                                          "PROGRAM Main\n"
                                          "VAR o : Outer; n : Inner; END_VAR\n"
                                          "WITH o DO WITH n DO v := u;\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // o at 0..1, n at 2..3; v is n's field 0, u is o's field 0.
    const QStringList body = VmCodeCases::routine(compiled, QStringLiteral("main")).mid(4);
    // A field is its record's reference followed by ADDRF with the field offset, and ADDRF is
    // emitted for offset 0 too. The right side thus ends as a reference, which is why StoreRef
    // closes the assignment.
    const QStringList expected = {"REF int32:2 int32:1 int32:2 bool:true", "ADDRF int32:0",
                                  "REF int32:0 int32:1 int32:2 bool:true", "ADDRF int32:0", StoreRef, "RET"};
    EXPECT_EQ(body.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// Inside its own body the bare name Down stands for the result slot, on either side of the call,
// while Down(...) is a call. The listing pins both readings in the one statement "Down := Down(n -
// 1)".
TEST(ExpressionCodeTest, FunctionNameAloneIsItsResultAndCalledItRecurses)
{
    const QString script = QStringLiteral("FUNCTION Down : INT\n"
                                          "VAR_INPUT n : INT; END_VAR\n"
                                          "Down := n;\n"
                                          "IF n > 0 THEN Down := Down(n - 1); END_IF;\n"
                                          "END_FUNCTION\n"
                                          "PROGRAM Main\n"
                                          "VAR x : INT; END_VAR\n"
                                          "x := Down(3);\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // The CALL operand holds the entry index of the routine, so it is looked up in the compiled
    // program and put into the expected line. Names are looked up in lower case, as labels are
    // printed that way. The check on 0 stops the test before an index that was not found gets into
    // the listing.
    const int entry = VmCodeCases::entryOf(compiled, QStringLiteral("down"));
    ASSERT_GE(entry, 0);
    // In a function, slot 0 is the result and the parameter follows at 1. No zero pushes open the
    // routine, because the caller has already pushed both.
    const QString refResult = QStringLiteral("REF int32:0 int32:1 int32:1 bool:true");
    const QString refN = QStringLiteral("REF int32:1 int32:1 int32:1 bool:true");
    const QString call = QStringLiteral("CALL int32:%1 int32:1 int32:1 int32:1 target=down").arg(entry);
    // The jump distance counts from FJMP itself: it is instruction 6, and 6 + 8 = 14 is the
    // closing RET, so a false condition skips the seven instructions of the THEN part. For the
    // call, "PUSH int32:0 int32:1" makes room for the result before the argument n - 1 is
    // computed. The call leaves a value, so Store ends the assignment and not StoreRef.
    const QStringList expected = {refResult + " label=down",
                                  refN,
                                  StoreRef,
                                  refN,
                                  push("int64:0"),
                                  "BINOP int32:17 int32:9 int32:0",
                                  "FJMP int32:8",
                                  refResult,
                                  "PUSH int32:0 int32:1",
                                  refN,
                                  push("int64:1"),
                                  "BINOP int32:1 int32:9 int32:0",
                                  call,
                                  Store,
                                  "RET"};
    EXPECT_EQ(VmCodeCases::routine(compiled, QStringLiteral("down")).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// Each statement must fail to link and report its messages with exact text and position. The
// position is that of the part at fault, not of the statement: in "i := a[1, 2]" the first index
// already yields an INT, so the second index, at column 11, is the one refused.
TEST(ExpressionCodeTest, MessagesOfExpressions)
{
    struct MessageCase
    {
        const char* statement;
        QStringList expected; // errors on line 4, in this order among the others
    };
    // An undeclared symbol is printed as written and then in lower case, hence "Yy  yy". Used as
    // an operand it brings follow-on errors from the operator as well, so that row expects three
    // messages at the same position.
    const QList<MessageCase> cases = {
        {"i := y;", {"Error: 4:6: Undeclared symbol: y  y"}},
        {"i := Yy + 1;",
         {"Error: 4:6: Undeclared symbol: Yy  yy", "Error: 4:6: Left operand is undefined.",
          "Error: 4:6: Only compare allowed for non-scalar."}},
        {"i := i[1];", {"Error: 4:8: Only arrays and strings could be indexed."}},
        {"i := a[1, 2];", {"Error: 4:11: Only arrays and strings could be indexed."}},
        {"i := i.zz;", {"Error: 4:7: Invalid member: zz"}},
        {"i := i(1);", {"Error: 4:6: Only functions could be called."}},
        {"i := i^;", {"Error: 4:7: Failed to derefernce"}},
        {"k := r MOD 2;", {"Error: 4:6: Integral binary operation: Invalid type of arguments."}},
        {"b := eq(i);", {"Error: 4:6: At least two arguments expected."}},
        {"b := lt();", {"Error: 4:6: At least two arguments expected."}},
        {"b := a < a;", {"Error: 4:6: Only compare allowed for non-scalar."}},
        {"k := @1;", {"Error: 4:6: Acessors on constants not supported."}},
        {"k := @(k);", {"Error: 4:6: Acessors on expression lists not supported."}},
        {"k := @max(k, 1);", {"Error: 4:6: Acessors on internal statements is not supported."}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.statement);
        const Compiled compiled = compileVm(program(QString::fromUtf8(c.statement)));
        EXPECT_FALSE(compiled.linked);
        // The search resumes just after the last hit, so the expected messages must appear in
        // order, though others may stand between them. Two equal lines would need two separate
        // occurrences.
        int from = 0;
        for (const QString& line : c.expected) {
            const int at = compiled.messages.indexOf(line, from);
            EXPECT_GE(at, 0) << line.toStdString() << "\nin:\n"
                             << compiled.messages.join(QLatin1Char('\n')).toStdString();
            // A message that is not found leaves the start where it was, so one missing line does
            // not make the later ones fail too.
            if (at >= 0)
                from = at + 1;
        }
    }
}

// A primary without a head is never made by the parser: built by hand, its
// error names what was met.
TEST(ExpressionCodeTest, PrimaryWithoutHeadNamesWhatWasMet)
{
    CodeMessageList messages;
    ExternalRegistry externals;
    CodeGenerator generator(&messages, &externals);
    // The last two numbers of the position are the line and column that come back as 4:2 in the
    // message.
    generator.lowerPrimary(AST::primary(SourcePosition(0, 4, 2)), 0);
    QStringList texts;
    for (const AST::CodeMessage& m : messages.messages())
        texts << m.toString(true);
    // The whole list is compared, so a second message would fail the test as well.
    EXPECT_EQ(texts, QStringList{QStringLiteral("Error: 4:2: Internal compiler error. (primary without head: no "
                                                "name, constant, expression list or internal expression)")});
}

// p := q between pointer variables moves what q's slot holds (flag 2): the
// REF of q does not follow it. An address (@i) is the pointer value itself,
// passed by value without a DEREF.
TEST(ExpressionCodeTest, PointerCopiesAndAddressArguments)
{
    const QString script = QStringLiteral("FUNCTION Peek : INT\n"
                                          "VAR_INPUT p : ^INT; END_VAR\n"
                                          "Peek := p^;\n"
                                          "END_FUNCTION\n"
                                          "PROGRAM Main\n"
                                          "VAR i : INT; p, q : ^INT; END_VAR\n"
                                          "q := p;\n"
                                          "i := Peek(@i);\n"
                                          "i := Peek(q);\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // These flags are false, unlike those of the INT variables: the reference means the pointer's
    // own slot, not the variable it points to.
    const QString refP = QStringLiteral("REF int32:1 int32:1 int32:1 bool:false");
    const QString refQ = QStringLiteral("REF int32:2 int32:1 int32:1 bool:false");
    // Three locals, i, p and q, give three zero pushes to skip.
    const QStringList body = VmCodeCases::routine(compiled, QStringLiteral("main")).mid(3);
    // The first operand is the entry of Peek, written here as a fixed 2. A change in the number of
    // instructions placed ahead of the first function breaks this line, although the call itself
    // would still be right.
    const QString call = QStringLiteral("CALL int32:2 int32:1 int32:1 int32:1 target=peek");
    // Both calls push a zero for the result before their argument, and they differ only in that
    // argument: RefI alone for @i, refQ with DEREF for q.
    const QStringList expected = {refQ, refP, "MOVS int32:7 int32:1",
                                  RefI, "PUSH int32:0 int32:1", RefI, call, Store,
                                  RefI, "PUSH int32:0 int32:1", refQ, "DEREF int32:1", call, Store,
                                  "RET"};
    EXPECT_EQ(body.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// Taking an address emits only the reference to i, and the store with 5 keeps it as the value of
// p. Reading p^ goes the other way: the slot of p is referenced, DEREF fetches the address, and
// BINOP then reads through it as through any variable.
TEST(ExpressionCodeTest, AddressAndDereference)
{
    const QString script = QStringLiteral("PROGRAM Main\n"
                                          "VAR i : INT; p : ^INT; END_VAR\n"
                                          "p := @i;\n"
                                          "i := p^ + 1;\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // i 0, p 1; a pointer variable is referenced without following it.
    const QString refP = QStringLiteral("REF int32:1 int32:1 int32:1 bool:false");
    const QStringList expected = {refP,
                                  RefI,
                                  "MOVS int32:5 int32:1",
                                  RefI,
                                  refP,
                                  "DEREF int32:1",
                                  push("int64:1"),
                                  "BINOP int32:0 int32:9 int32:0",
                                  Store,
                                  "RET"};
    // Two zero pushes, one for i and one for p, come before the statements.
    const QStringList body = VmCodeCases::routine(compiled, QStringLiteral("main")).mid(2);
    EXPECT_EQ(body.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));

    // inc and dec of a pointer move it by its target's slot count.
    const Compiled stepped = compileVm(QString(script).replace(QStringLiteral("i := p^ + 1;"), QStringLiteral("inc(p); dec(p);")));
    ASSERT_TRUE(stepped.linked) << stepped.messages.join(QLatin1Char('\n')).toStdString();
    // The same slot as refP with the flag true, so it yields the address held in p. Stepping needs
    // both forms: refP as the target of the store and followP as the address to move.
    const QString followP = QStringLiteral("REF int32:1 int32:1 int32:1 bool:true");
    // INT takes one slot, so the offsets are 1 and -1. The moved address is written back with the
    // same store as "p := @i", and as that ends each step, no POP follows, unlike inc and dec of a
    // number.
    const QStringList steps = {refP, followP, "ADDRF int32:1", "MOVS int32:5 int32:1",
                               refP, followP, "ADDRF int32:-1", "MOVS int32:5 int32:1", "RET"};
    // The five lines skipped are the two zero pushes and the three instructions of "p := @i;",
    // which stays in the changed script.
    EXPECT_EQ(VmCodeCases::routine(stepped, QStringLiteral("main")).mid(5).join(QLatin1Char('\n')),
              steps.join(QLatin1Char('\n')));
}

// Member names for completion are kept when a member lookup fails, as with the unknown zz, and are
// not reported ready after a program that compiles. The two passes of the loop differ only in the
// statement put in place of %1.
TEST(ExpressionCodeTest, MemberCompletionSurvivesOnlyAFailedPrimary)
{
    const QString script = QStringLiteral("TYPE Kls : CLASS\n"
                                          "    n : INT;\n"
                                          "    FUNCTION Get : INT\n"
                                          "        Get := n;\n"
                                          "    END_FUNCTION\n"
                                          "END_CLASS END_TYPE\n"
                                          "PROGRAM Main\n"
                                          "VAR o : Kls; END_VAR\n"
                                          "%1\n"
                                          "END_PROGRAM\n");
    for (const bool fails : {true, false}) {
        // The steps are done by hand here because the test needs the generator's registry, both to
        // ask for completion before compiling and to read the result afterwards.
        const ParseHelpers::Parsed parsed =
            ParseHelpers::parseScript(script.arg(fails ? QStringLiteral("o.zz;") : QStringLiteral("o.n := 1;")));
        CodeMessageList messages;
        ExternalRegistry externals;
        CodeGenerator generator(&messages, &externals);
        // The request has to be set before compileProgram, since the names are gathered while the
        // failing expression is compiled.
        generator.registry()->completionRequested = true;
        EXPECT_EQ(generator.compileProgram(parsed.tree), !fails);
        EXPECT_EQ(generator.registry()->completionReady, fails);
        if (fails) {
            // The method and the field of the class are both offered, in the spelling of the
            // declaration: "Get" keeps its capital.
            const QStringList names = generator.registry()->completionNames;
            EXPECT_TRUE(names.contains(QStringLiteral("Get"))) << names.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(names.contains(QStringLiteral("n"))) << names.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// Outside its own body a function name without parentheses is an error, even for a function that
// takes no arguments. The body's "Seven := 7" uses the bare name as the result and compiles in
// both variants.
TEST(ExpressionCodeTest, CallingAFunctionNeedsTheCallAccessor)
{
    const QString script = QStringLiteral("FUNCTION Seven : INT\n"
                                          "Seven := 7;\n"
                                          "END_FUNCTION\n"
                                          "PROGRAM Main\n"
                                          "VAR x : INT; END_VAR\n"
                                          "x := Seven;\n"
                                          "END_PROGRAM\n");
    const Compiled compiled = compileVm(script);
    EXPECT_FALSE(compiled.linked);
    EXPECT_TRUE(compiled.messages.contains(QStringLiteral("Error: 6:6: Function call expression missing.")))
        << compiled.messages.join(QLatin1Char('\n')).toStdString();

    // Adding the empty parentheses is the only change, so a success here shows that the refusal
    // above came from the missing call and nothing else in the script.
    const Compiled called = compileVm(QString(script).replace(QStringLiteral("x := Seven;"), QStringLiteral("x := Seven();")));
    EXPECT_TRUE(called.linked) << called.messages.join(QLatin1Char('\n')).toStdString();
}

// The counts show that no subtree emits its code twice. Repeated walks that emit nothing would
// show as run time instead: if each call level walked its argument twice, 30 levels would come to
// about a billion visits.
TEST(ExpressionCodeTest, LongExpressionsAreLoweredOnce)
{
    // A left-deep sum of 600 terms, and calls nested 30 deep: typeOf of each
    // node must come from the lowering, not from walking the subtree again.
    QString sum = QStringLiteral("k := 1");
    for (int n = 0; n < 600; ++n)
        sum += QStringLiteral(" + k");
    QString nested = QStringLiteral("k");
    for (int n = 0; n < 30; ++n)
        nested = QStringLiteral("Id(") + nested + QLatin1Char(')');
    const QString script = QStringLiteral("FUNCTION Id : LINT\nVAR_INPUT v : LINT; END_VAR\nId := v;\nEND_FUNCTION\n")
                           + program(sum + QStringLiteral(";\nk := ") + nested + QLatin1Char(';'));
    const Compiled compiled = compileVm(script);
    ASSERT_TRUE(compiled.linked) << compiled.messages.join(QLatin1Char('\n')).toStdString();
    // filter() matches parts of lines, so the trailing operand of BINOP does not matter.
    EXPECT_EQ(compiled.lines.filter(QStringLiteral("BINOP int32:0 int32:9")).size(), 600);
    // Calls carry "target=", while the routine's own first line carries "label=", so the function
    // itself is not counted among the 30.
    EXPECT_EQ(compiled.lines.filter(QStringLiteral("target=id")).size(), 30);
}

// Golden listings of expressions and calls: ScriptParser/tests/data/vm/golden
// cases whose names start with "expr_" or "call_".
TEST(ExpressionGoldenTest, ListingsMatchTheHandWrittenOnes)
{
    const QString dir = GoldenListing::goldenDir("golden");
    QStringList names;
    for (const QString& name : GoldenListing::caseNames(dir)) {
        if (name.startsWith(QLatin1String("expr_")) || name.startsWith(QLatin1String("call_")))
            names << name;
    }
    // With an empty list the loop below would check nothing and the test would pass. The lower
    // bound turns a wrong directory or renamed cases into a failure.
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names)
        GoldenListing::checkCase(dir, name);
}
