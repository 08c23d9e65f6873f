// The reference interpreter of the script machine (tests/peers/vm_reference.py)
// on small hand-written program images, one family of opcodes per case. The
// expected texts are worked out from the machine's documented behaviour; the
// meaning tests rely on this interpreter, so it is checked on its own first.

#include "ChildProcess.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

namespace {

const QString kInterpreter = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py");

// The position in this table is the opcode: NOP is 0, REFST 10, PUSH 13 and IDX_ST 23. The order
// must match the interpreter, and the lookup loop in instructionsJson counts to the same 24
// entries.
const char* const kMnemonics[] = {"NOP", "BINOP", "UNOP", "MULTO", "MOVS", "CMPS", "ADDRF", "IDX",
                                  "REF", "REFEX", "REFST", "DEREF", "POP", "PUSH", "CALL", "CALLX",
                                  "RET", "JMP", "FJMP", "TJMP", "CVRT", "WRITE", "EXIT", "IDX_ST"};

// One operand "kind:value": int32:5, bool:true, float64:2.5, string:'a b'.
QByteArray operandJson(const QString& kind, const QString& value)
{
    // The text goes in without escaping, so strings in test programs must not contain double
    // quotes or backslashes. Other values are copied as they stand, since numbers, true and false
    // are already valid JSON.
    QByteArray v;
    if (kind == QLatin1String("string"))
        v = '"' + value.toUtf8() + '"';
    else
        v = value.toUtf8();
    return "[\"" + kind.toUtf8() + "\"," + v + ']';
}

// A program written one instruction a line: a mnemonic (or "OP 99" for a
// raw opcode) and its operands.
QByteArray instructionsJson(const char* program)
{
    // Group 2 is the whole value, either a quoted text or everything up to the next blank. Group 3
    // is the text between the quotes, which is why a quoted text may contain blanks but no single
    // quote.
    static const QRegularExpression operand(QStringLiteral("(\\w+):('([^']*)'|\\S+)"));
    QByteArray json = "[";
    const QStringList lines = QString::fromUtf8(program).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool first = true;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // The raw-string programs end in a line of blanks. Such lines produce no instruction, so
        // the pc in expected messages counts instruction lines from 0.
        if (line.isEmpty())
            continue;
        const QString mnemonic = line.section(QLatin1Char(' '), 0, 0);
        QString rest = line.section(QLatin1Char(' '), 1);
        // Stands for no match. A mnemonic missing from the table leaves it at -1 and fails the
        // check below; OP -3 passes because it sets another value.
        int code = -1;
        if (mnemonic == QLatin1String("OP")) {
            code = rest.section(QLatin1Char(' '), 0, 0).toInt();
            rest = rest.section(QLatin1Char(' '), 1);
        } else {
            for (int i = 0; i < 24; ++i)
                if (mnemonic == QLatin1String(kMnemonics[i]))
                    code = i;
        }
        EXPECT_NE(code, -1) << "unknown mnemonic in test program: " << line.toStdString();
        QByteArray operands;
        auto it = operand.globalMatch(rest);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The start of group 3 is -1 when the value had no quotes. Testing the position and
            // not the text keeps '' an empty string; its captured text is empty in both
            // situations.
            const QString value = m.capturedStart(3) >= 0 ? m.captured(3) : m.captured(2);
            operands += (operands.isEmpty() ? "" : ",") + operandJson(m.captured(1), value);
        }
        json += (first ? "" : ",") + QByteArray("{\"opcode\":") + QByteArray::number(code) + ",\"operands\":["
                + operands + "]}";
        first = false;
    }
    return json + ']';
}

// The tests expect exit code 0 for a normal end, 1 for a runtime error, 2 for an image that cannot
// be loaded, 3 for an unresolved function and 4 for a used-up step budget.
struct VmRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Keeps the images of one test in a temporary directory. Programs written as text go through run,
// which wraps them into an image and passes it to runImage; images that are broken on purpose go
// to runImage directly.
class VmReferenceTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The statics and functions arguments are JSON arrays placed into the image as they are, and
    // entry is the index of the first instruction to run.
    VmRun run(const char* program, const QByteArray& statics = "[]", const QByteArray& functions = "[]",
            int entry = 0, const QStringList& options = {})
    {
        const QByteArray image = "{\"entry\":" + QByteArray::number(entry) + ",\"instructions\":"
                                 + instructionsJson(program) + ",\"statics\":" + statics
                                 + ",\"functions\":" + functions + "}";
        return runImage(image, options);
    }

    VmRun runImage(const QByteArray& image, const QStringList& options = {})
    {
        // The counter gives image1.json, image2.json and so on, so several runs in one test do not
        // overwrite each other's image.
        const QString path = dir.filePath(QStringLiteral("image%1.json").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        // Closing writes out the buffered bytes; the interpreter started next must see the whole
        // file.
        f.close();
        const ProcessOutcome r = runProcess(QStringLiteral(SCADA_PYTHON), QStringList{kInterpreter, path} + options);
        return {r.exitCode, r.out, r.err};
    }

    QTemporaryDir dir;
    int count = 0;
};

// BINOP: left, right, operator and kind; the line it writes.
TEST_F(VmReferenceTest, BinaryOperationsByKind)
{
    // The operands are pushed in their written kind and the kind given to BINOP decides the
    // arithmetic. For example 200 and 100 are pushed as int32 and added as uint8: 300 - 256 = 44.
    // The same sum rule as int8 turns 100 + 100 = 200 into 200 - 256 = -56.
    struct Case
    {
        const char* left;
        const char* right;
        int op;
        int kind;
        const char* expected;
    } cases[] = {
        {"int32:100", "int32:100", 0, 3, "-56"},            // int8 wraps
        {"int32:200", "int32:100", 0, 4, "44"},             // uint8 wraps
        {"int32:-1", "int32:1", 8, 5, "-1"},                // int16 arithmetic shift
        {"int32:65535", "int32:1", 8, 6, "32767"},          // uint16 logical shift
        {"int32:1", "int32:33", 7, 7, "2"},                 // count taken & 31
        {"int32:1", "int32:64", 7, 9, "0"},                 // int64 count 64
        {"int32:-8", "int32:70", 8, 9, "-1"},               // int64 sign fill
        {"int32:-7", "int32:2", 2, 7, "-1"},                // remainder takes the left sign
        {"int32:-7", "int32:2", 4, 7, "-3"},                // quotient truncates
        {"int32:-7", "int32:2", 5, 7, "-3"},
        {"int64:9000000000", "int32:3", 3, 9, "27000000000"},
        {"int32:2147483647", "int32:1", 0, 7, "-2147483648"},
        {"int32:-1", "int32:1", 16, 8, "false"},            // unsigned comparison
        {"int32:-1", "int32:1", 16, 7, "true"},
        {"int32:6", "int32:3", 6, 7, "2"},
        {"int32:6", "int32:3", 9, 7, "7"},
        {"int32:6", "int32:3", 10, 7, "5"},
        {"int32:6", "int32:0", 12, 7, "false"},
        {"int32:6", "int32:0", 14, 7, "true"},
        {"int32:6", "int32:3", 23, 7, "0"},                 // min is MULTO's
        {"int32:7", "int32:2", 4, 2, "3"},                  // float "/" truncates
        {"int32:7", "int32:2", 5, 2, "3.5"},
        {"int32:-7", "int32:2", 4, 2, "-3"},
        {"int32:5", "int32:2", 2, 1, "0"},
        {"float64:1.0", "float64:1.0000000000001", 20, 2, "true"},
        {"float64:0.0", "float64:1e-300", 20, 2, "false"},
        {"float64:0.0", "float64:0.0", 20, 2, "true"},
        {"int32:100000", "float64:100000.5", 20, 1, "true"},
        {"float64:0.1", "float64:0.2", 0, 2, "0.3"},
        {"float64:0.1", "int32:0", 0, 1, "0.100000001490116"}, // single precision shown with 15 digits
        {"float64:1.5", "float64:2.5", 21, 2, "true"},
        {"bool:true", "bool:true", 1, 0, "false"},
        {"bool:true", "bool:true", 4, 0, "false"},
        {"bool:true", "bool:false", 0, 0, "true"},
        {"bool:false", "bool:true", 16, 0, "true"},
        {"string:'ab'", "string:'cd'", 0, 12, "abcd"},
        {"string:'a'", "string:'b'", 16, 12, "false"},
        {"string:'a'", "string:'a'", 20, 12, "true"},
        {"string:'12abc'", "int32:1", 0, 7, "13"},          // text read as a number
        {"string:'12'", "int32:1", 1, 12, ""},              // other string operators: empty text
        {"int32:1", "int32:2", 0, 11, "UNDEFINED"},         // no ptr arithmetic
    };
    // One program, one line per case.
    QByteArray program;
    // Four instructions a case: two pushes, the operation, and a WRITE that takes the result off
    // the stack and ends the line. The stack is empty again afterwards, so cases do not affect one
    // another.
    for (const Case& c : cases)
        program += QByteArray("PUSH ") + c.left + " int32:1\nPUSH " + c.right + " int32:1\nBINOP int32:"
                   + QByteArray::number(c.op) + " int32:" + QByteArray::number(c.kind) + " int32:0\nWRITE int32:1 bool:true\n";
    const VmRun r = run(program.constData());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QByteArray> lines = r.out.split('\n');
    // Splitting after the last line end gives one extra empty piece, hence the + 1. The check is
    // fatal because the loop indexes lines by case number.
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1) << r.out.constData();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        // WRITE puts a blank after a value, so even an empty text leaves a line with one blank.
        EXPECT_EQ(lines[i], QByteArray(c.expected) + ' ')
            << c.left << ' ' << c.right << " operator " << c.op << " kind " << c.kind;
    }
}

// UNOP changes a plain value in place on the stack, but given an address it changes the variable
// behind it. Here 32767 + 1 wraps to -32768 because the operation runs as int16.
TEST_F(VmReferenceTest, UnaryOperationsReplaceOrStoreThroughTheAddress)
{
    const VmRun r = run(R"(
        PUSH int16:32767 int32:1
        REF int32:0 int32:0 int32:1
        UNOP int32:4 int32:5
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:1
        WRITE int32:1 bool:true
        PUSH int32:5 int32:1
        UNOP int32:1 int32:7
        WRITE int32:1 bool:false
        PUSH int32:0 int32:1
        UNOP int32:2 int32:7
        WRITE int32:1 bool:false
        PUSH int32:5 int32:1
        UNOP int32:3 int32:3
        WRITE int32:1 bool:false
        PUSH bool:true int32:1
        UNOP int32:2 int32:0
        WRITE int32:1 bool:false
        PUSH string:'x' int32:1
        UNOP int32:0 int32:12
        WRITE int32:1 bool:false
        PUSH int32:-128 int32:1
        UNOP int32:1 int32:3
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // "++" through a ptr leaves the ptr on the stack and writes the variable.
    EXPECT_EQ(r.out, "-32768 -32768 \n-5 true -6 false UNDEFINED -128 \n");
}

// The last operand of MULTO is the number of stack values it folds into one.
TEST_F(VmReferenceTest, FoldedOperations)
{
    const VmRun r = run(R"(
        PUSH int32:1 int32:1
        PUSH int32:10 int32:1
        PUSH int32:20 int32:1
        PUSH int32:30 int32:1
        MULTO int32:25 int32:7 int32:4
        WRITE int32:1 bool:false
        PUSH int32:7 int32:1
        PUSH int32:10 int32:1
        PUSH int32:20 int32:1
        MULTO int32:25 int32:7 int32:3
        WRITE int32:1 bool:false
        PUSH int32:3 int32:1
        PUSH int32:250 int32:1
        PUSH int32:7 int32:1
        MULTO int32:23 int32:4 int32:3
        WRITE int32:1 bool:false
        PUSH int32:3 int32:1
        PUSH int32:250 int32:1
        PUSH int32:7 int32:1
        MULTO int32:24 int32:4 int32:3
        WRITE int32:1 bool:false
        PUSH string:'a' int32:1
        PUSH int32:2 int32:1
        PUSH string:'c' int32:1
        MULTO int32:0 int32:12 int32:3
        WRITE int32:1 bool:false
        PUSH int32:4 int32:1
        MULTO int32:0 int32:7 int32:0
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // Operator 25 selects by the first value: 1 picks 20 out of 10, 20, 30, counted from 0, while
    // 7 is out of range and stays as the result. The smallest of 3, 250 and 7 is 3 because they
    // compare as uint8; as int8, 250 would be -6 and win. In the string fold the number 2 becomes
    // text, and a count of 0 leaves the 4 untouched.
    EXPECT_EQ(r.out, "20 7 3 250 a2c 4 \n");
}

TEST_F(VmReferenceTest, WriteCountsAndLineEnds)
{
    const VmRun r = run(R"(
        PUSH int32:1 int32:1
        PUSH float64:2.5 int32:1
        PUSH string:'x y' int32:1
        REF int32:0 int32:0 int32:3
        WRITE int32:3 bool:true
        PUSH int32:7 int32:1
        WRITE int32:1 bool:false
        PUSH string:'' int32:1
        WRITE int32:1 bool:true
        PUSH int32:9 int32:3
        POP int32:0
        WRITE int32:1 bool:true
        WRITE int32:1 bool:true
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // A reference to three slots prints as one group in parentheses. The two blanks after 7 belong
    // to the 7 and to the empty text. PUSH with count 3 makes three copies of 9 and POP 0 removes
    // none, so three WRITEs still find one each.
    EXPECT_EQ(r.out, "( 1 2.5 x y )\n7  \n9 \n9 \n9 \n");
}

TEST_F(VmReferenceTest, MovesConvertToTheDestinationAndFollowReferences)
{
    const VmRun r = run(R"(
        PUSH int8:0 int32:1
        PUSH int32:0 int32:3
        PUSH int32:0 int32:1
        REF int32:0 int32:0 int32:1
        PUSH int32:300 int32:1
        MOVS int32:1 int32:1
        PUSH int32:4 int32:1
        PUSH int32:5 int32:1
        PUSH int32:6 int32:1
        REF int32:1 int32:0 int32:3
        REF int32:5 int32:0 int32:3
        MOVS int32:3 int32:3
        POP int32:3
        REF int32:4 int32:0 int32:1 bool:false
        REF int32:2 int32:0 int32:1
        MOVS int32:5 int32:1
        REF int32:4 int32:0 int32:1 bool:false
        PUSH int32:77 int32:1
        MOVS int32:1 int32:1
        REF int32:0 int32:0 int32:4
        WRITE int32:4 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // 300 into an int8 gives 44; a block copy; slot 4 gets the address of
    // slot 2, and a value moved into slot 4 lands in slot 2.
    EXPECT_EQ(r.out, "( 44 4 77 6 )\n");
}

// Slot 0 holds an int32, and its REF lacks the bool:false operand that the address move in the
// test above uses. The move is refused and must not overwrite the number.
TEST_F(VmReferenceTest, AddressMoveOfANonPointerFails)
{
    const VmRun r = run(R"(
        PUSH int32:0 int32:1
        REF int32:0 int32:0 int32:1
        PUSH int32:5 int32:1
        MOVS int32:5 int32:1
    )");
    EXPECT_EQ(r.exitCode, 1);
    // Instructions count from 0, so pc=3 is the MOVS itself.
    EXPECT_EQ(r.err, "[pc=3] Runtime error:trying to set address of non-pointer!\n");
}

TEST_F(VmReferenceTest, ComparisonsConvertToTheLeftKind)
{
    const VmRun r = run(R"(
        PUSH int32:5 int32:1
        PUSH float64:5.7 int32:1
        CMPS int32:0 int32:1
        WRITE int32:1 bool:false
        PUSH float64:5.7 int32:1
        PUSH int32:5 int32:1
        CMPS int32:0 int32:1
        WRITE int32:1 bool:false
        PUSH int32:5 int32:1
        PUSH float64:5.7 int32:1
        CMPS int32:4 int32:1
        WRITE int32:1 bool:false
        PUSH int32:1 int32:1
        PUSH int32:2 int32:1
        PUSH int32:1 int32:1
        PUSH int32:2 int32:1
        REF int32:0 int32:0 int32:2
        REF int32:2 int32:0 int32:2
        CMPS int32:3 int32:2
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:2
        PUSH int32:1 int32:1
        PUSH int32:3 int32:1
        CMPS int32:1 int32:2
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The third result is the first comparison asked the other way round. The fourth compares
    // slots 0 and 1 with slots 2 and 3, both sides by address. The last compares the block 1, 2
    // with the pushed values 1, 3 and fails on the second element.
    EXPECT_EQ(r.out, "true false false true false \n");
}

TEST_F(VmReferenceTest, IndexingMovesTheAddressAndChecksTheUpperBound)
{
    // An array [1..3] at slots 0..2; element 3 is written, then element 4 fails.
    const VmRun r = run(R"(
        PUSH int32:10 int32:1
        PUSH int32:20 int32:1
        PUSH int32:30 int32:1
        REF int32:0 int32:0 int32:3
        PUSH int32:3 int32:1
        IDX int32:1 int32:1
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:3
        ADDRF int32:1
        DEREF int32:1
        WRITE int32:1 bool:false
        PUSH int32:5 int32:1
        ADDRF int32:1
        WRITE int32:1 bool:true
        REF int32:0 int32:0 int32:3
        PUSH int32:4 int32:1
        IDX int32:1 int32:1
    )");
    EXPECT_EQ(r.exitCode, 1);
    // Element 3 less the lower bound 1 is offset 2, which holds 30. ADDRF 1 moves a fresh
    // reference to offset 1, which holds 20. On the plain number 5 ADDRF changes nothing.
    EXPECT_EQ(r.out, "30 20 5 \n");
    // Element 4 gives 4 - 1 = 3, one past the last offset. IDX itself reports it at pc 16, before
    // anything is read through the address.
    EXPECT_EQ(r.err, "[pc=16] Runtime error:Pointer has offset 3 with max offset 2\n");
}

// Characters count from 0, so index 1 of hello is e. Moving J into the character at index 0
// changes the variable itself, which the last WRITE shows through a new reference.
TEST_F(VmReferenceTest, StringCharacters)
{
    const VmRun r = run(R"(
        PUSH string:'hello' int32:1
        REF int32:0 int32:0 int32:1
        PUSH int32:1 int32:1
        IDX_ST
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:1
        PUSH int32:0 int32:1
        IDX_ST
        PUSH string:'J' int32:1
        MOVS int32:0 int32:1
        REF int32:0 int32:0 int32:1
        PUSH int32:5 int32:1
        IDX_ST
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:1
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // Index 5 of a five-letter text designates nothing and shows as nothing.
    EXPECT_EQ(r.out, "e  Jello \n");
}

// Jump distances count from the jump's own index: TJMP stands at 9, so -8 leads back to the REF at
// 1 that starts the loop.
TEST_F(VmReferenceTest, ConversionsAndJumps)
{
    // Counts 3 down to 1 with a conditional jump back, then converts.
    const VmRun r = run(R"(
        PUSH int32:3 int32:1
        REF int32:0 int32:0 int32:1
        WRITE int32:1 bool:false
        REF int32:0 int32:0 int32:1
        UNOP int32:5 int32:7
        POP int32:1
        REF int32:0 int32:0 int32:1
        PUSH int32:0 int32:1
        BINOP int32:17 int32:7 int32:0
        TJMP int32:-8
        PUSH float64:-2.7 int32:1
        CVRT int32:7
        WRITE int32:1 bool:false
        PUSH int32:7 int32:1
        CVRT int32:12
        PUSH string:'1' int32:1
        BINOP int32:0 int32:12 int32:0
        WRITE int32:1 bool:false
        PUSH bool:false int32:1
        FJMP int32:2
        WRITE int32:1 bool:false
        PUSH bool:true int32:1
        FJMP int32:5
        JMP int32:2
        NOP
        PUSH string:'end' int32:1
        WRITE int32:1 bool:true
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The loop ends when the counter reaches 0, so 0 is not printed. Converting -2.7 cuts off the
    // fraction, and 7 turned into text joins with 1 to 71. The first FJMP skips a WRITE; the
    // second sees true and falls through to a JMP over the NOP, which would stop the run as
    // unknown opcode 0.
    EXPECT_EQ(r.out, "3 2 1 -2 71 end \n");
}

// CALL takes an absolute target, unlike the jumps, followed by the argument count, the number of
// result slots and the level of the called routine. The caller pushes the result slot before the
// arguments, so the routine finds the result at its slot 0 and a and b at 1 and 2.
TEST_F(VmReferenceTest, CallsKeepResultSlotsAndReachOuterLevels)
{
    // main (level 1) keeps x at its slot 0; add(a, b) (level 2) returns
    // a + b + x through its result slot; RET in the outermost frame ends.
    const VmRun r = run(R"(
        CALL int32:3 int32:0 int32:0 int32:1
        RET
        NOP
        PUSH int32:100 int32:1
        PUSH int32:0 int32:1
        PUSH int32:2 int32:1
        PUSH int32:3 int32:1
        CALL int32:11 int32:2 int32:1 int32:2
        WRITE int32:1 bool:true
        RET
        NOP
        REF int32:0 int32:2 int32:1
        REF int32:1 int32:2 int32:1
        REF int32:2 int32:2 int32:1
        BINOP int32:0 int32:7 int32:0
        REF int32:0 int32:1 int32:1
        BINOP int32:0 int32:7 int32:0
        MOVS int32:1 int32:1
        PUSH int32:9 int32:4
        RET
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // 2 + 3 + 100 = 105. The callee leaves four 9s on its stack before RET, and the caller's WRITE
    // must still find the result on top. So RET has to drop everything above the result slot,
    // arguments included.
    EXPECT_EQ(r.out, "105 \n");
}

// The routine is called at level 3 and asks for level 7, which no frame has. The reference falls
// back to the outermost frame, where slot 0 holds 42, instead of failing.
TEST_F(VmReferenceTest, ReferenceToAMissingLevelUsesTheOutermostFrame)
{
    const VmRun r = run(R"(
        PUSH int32:42 int32:1
        CALL int32:4 int32:0 int32:0 int32:3
        RET
        NOP
        REF int32:0 int32:7 int32:1
        WRITE int32:1 bool:true
        RET
    )");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, "42 \n");
}

// Counter has size 0 but one value, and pair gives no size at all, so their storage comes from the
// values listed. The external has a size and no values, yet it can be written and read back.
TEST_F(VmReferenceTest, StaticsGetStorageFromTheirValuesAndExternalsFromTheHost)
{
    const VmRun r = run(R"(
        REFEX int32:0
        UNOP int32:4 int32:7
        POP int32:1
        REFEX int32:0
        WRITE int32:1 bool:false
        REFEX int32:1
        PUSH int32:8 int32:1
        MOVS int32:1 int32:1
        REFEX int32:1
        WRITE int32:1 bool:false
        REFEX int32:2
        WRITE int32:2 bool:true
    )",
                      R"([{"name":"Counter","kind":0,"size":0,"values":[["int32",41]]},
                          {"name":"ext","kind":3,"size":2},
                          {"name":"pair","kind":0,"values":[["int16",1],["string","b"]]}])");
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // 41 is raised to 42 through one reference and read through another, which shows that both
    // reach the same storage. The pair prints as a group, its int16 and its text each in their own
    // kind.
    EXPECT_EQ(r.out, "42 8 ( 1 b )\n");
}

// The program pushes a result slot holding 0 and then one argument, so after the failed call the
// two can be told apart: 0 is printed if just the argument is removed.
TEST_F(VmReferenceTest, UnboundFunctionsFailTheLinkUnlessAskedToRun)
{
    const char* program = R"(
        PUSH int32:0 int32:1
        PUSH int32:1 int32:1
        CALLX int32:0 int32:1 int32:1
        WRITE int32:1 bool:true
    )";
    const VmRun linked = run(program, "[]", R"(["Sin"])");
    // The link fails before the first instruction runs, so there is no output. The name is
    // reported in lower case although the image spells it Sin.
    EXPECT_EQ(linked.exitCode, 3);
    EXPECT_EQ(linked.out, "");
    EXPECT_EQ(linked.err, "Unresolved external symbol \"sin\"\n");

    // The call is reported, its argument removed, its result slot kept.
    const VmRun unlinked = run(program, "[]", R"([{"name":"sin"}])", 0, {QStringLiteral("--run-unlinked")});
    // The exit code is 1 although the run goes on to the WRITE after the failed call. This time
    // the function is given as an object with a name, a form accepted besides the plain string.
    EXPECT_EQ(unlinked.exitCode, 1);
    EXPECT_EQ(unlinked.out, "0 \n");
    EXPECT_EQ(unlinked.err, "Unresolved external symbol \"sin\"\n[pc=2] Runtime error:unresolved call!\n");
}

TEST_F(VmReferenceTest, RuntimeErrorsStopAtTheFailingInstruction)
{
    // Programs that fail at the pc named in err. Several have a WRITE after that point, so any
    // output means that the run went on past the error.
    struct Case
    {
        const char* program;
        const char* err;
    } cases[] = {
        {"PUSH int32:1 int32:1\nNOP\nWRITE int32:1 bool:true", "[pc=1] Runtime error:unknown opcode 0\n"},
        {"REFST int32:0", "[pc=0] Runtime error:unknown opcode 10\n"},
        {"PUSH int32:1 int32:1\nOP 99", "[pc=1] Runtime error:unknown opcode 99\n"},
        {"OP -3", "[pc=0] Runtime error:unknown opcode -3\n"},
        {"PUSH int32:1 int32:1\nREF int32:1 int32:0 int32:1",
         "[pc=1] Runtime error:Trying to reference address beyond stack size.\n"},
        {"PUSH int32:1 int32:1\nPUSH int32:0 int32:1\nBINOP int32:5 int32:7 int32:0",
         "[pc=2] Runtime error:Division by zero.\n"},
        {"REFEX int32:0\nWRITE int32:1 bool:true", "[pc=1] Runtime error:No valid container found!\n"},
        {"POP int32:1\nPUSH int32:1 int32:1\nWRITE int32:1 bool:true", "[pc=0] Runtime error:Value stack underflow.\n"},
    };
    for (const Case& c : cases) {
        // The statics go to each case but matter just to the REFEX one. There the reference to a
        // static without values is accepted at pc 0, and using it fails at pc 1.
        const VmRun r = run(c.program, R"([{"name":"empty","kind":0,"values":[]}])");
        EXPECT_EQ(r.exitCode, 1) << c.program;
        EXPECT_EQ(r.out, "") << c.program;
        EXPECT_EQ(r.err, c.err) << c.program;
    }
}

TEST_F(VmReferenceTest, ExitAndTheEndOfTheProgramStopTheRun)
{
    // The NOP after EXIT would fail as unknown opcode 0, so exit code 0 shows that EXIT stopped
    // the run.
    const VmRun atExit = run("PUSH int32:1 int32:1\nWRITE int32:1 bool:true\nEXIT\nNOP", "[]", "[]", 0);
    EXPECT_EQ(atExit.exitCode, 0) << atExit.err.constData();
    EXPECT_EQ(atExit.out, "1 \n");
    // Entry 1 starts directly on EXIT and passes over the NOP at 0, which would otherwise fail.
    const VmRun entryOnExit = run("NOP\nEXIT", "[]", "[]", 1);
    EXPECT_EQ(entryOnExit.exitCode, 0) << entryOnExit.err.constData();
    EXPECT_EQ(entryOnExit.out, "");
    // With no instructions, entry 0 is already the end of the program, and that counts as a normal
    // finish.
    const VmRun empty = run("");
    EXPECT_EQ(empty.exitCode, 0) << empty.err.constData();
}

TEST_F(VmReferenceTest, StepBudgetEndsAnEndlessLoop)
{
    // A distance of 0 jumps to the same instruction again, so the run can end only through the
    // budget.
    const VmRun r = run("JMP int32:0", "[]", "[]", 0, {QStringLiteral("--max-steps"), QStringLiteral("1000")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("step budget of 1000")) << r.err.constData();
}

TEST_F(VmReferenceTest, UnusableImagesAreRefused)
{
    // Three ways to be unusable: text that is not complete JSON, valid JSON that is a list and not
    // an object, and a PUSH whose operand is a bare 5 instead of a kind and value pair.
    for (const QByteArray& image : {QByteArray("{"), QByteArray("[]"), QByteArray("{\"instructions\":[{\"opcode\":13,"
                                                                                   "\"operands\":[5]}]}")}) {
        const VmRun r = runImage(image);
        // Refusal has its own exit code, 2, so a bad image is not mistaken for a program that
        // failed while running.
        EXPECT_EQ(r.exitCode, 2) << image.constData();
        EXPECT_TRUE(r.err.startsWith("vm_reference: cannot load")) << r.err.constData();
    }
}

} // namespace
