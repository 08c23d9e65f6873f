// The typed operations of the script VM: the documented cases by kind group,
// then a sweep over operators, kinds and operands checked against the
// reference interpreter's operations (tests/peers/typed_ops_oracle.py).

#include "VmTypedOpsCases.h"

#include "ChildProcess.h"
#include "ScriptVariant.h"
#include "VmTypedOps.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using VmOpsCases::runCase;

// A line is a letter, an operator, a kind and the operands, split by tabs; C lines have operands
// only. For example, operator 8 in kind 6 shifts 65535 right by one to 32767, bringing in a zero,
// while in kind 5 the value -1 keeps its sign and stays -1. Shift counts reaching the width differ
// by kind: operator 7 in kind 7 takes 33 as 1 and gives 2, but in kind 9 a count of 64 gives 0.
struct TypedOpCase
{
    const char* line; // a case line of the oracle's form
    // What show prints, or E: and the message of a thrown domain_error, or 1 or 0 for a C line. A
    // unary case that works through a ptr expects two fields, the ptr's and its variable's.
    const char* expected;
};

// The documented edge cases, and the decisions on integer division.
const TypedOpCase kDocumentedCases[] = {
    {"B\t0\t3\t3:100\t3:100", "3:-56"},
    {"B\t0\t4\t4:200\t4:100", "4:44"},
    {"B\t8\t5\t5:-1\t5:1", "5:-1"},
    {"B\t8\t6\t6:65535\t6:1", "6:32767"},
    {"B\t7\t7\t7:1\t7:33", "7:2"},
    {"B\t7\t9\t9:1\t9:64", "9:0"},
    {"B\t8\t9\t9:-8\t9:70", "9:-1"},
    {"B\t8\t9\t9:8\t9:70", "9:0"},
    {"B\t8\t10\t10:18446744073709551615\t10:64", "10:0"},
    {"B\t8\t10\t10:18446744073709551615\t10:63", "10:1"},
    {"B\t7\t10\t10:1\t10:257", "10:2"}, // only the low 8 bits count
    {"B\t8\t8\t8:4294967295\t8:1", "8:2147483647"},
    {"B\t8\t7\t7:-2\t7:1", "7:-1"},
    {"B\t7\t3\t3:1\t3:7", "3:-128"},
    {"B\t2\t7\t7:-7\t7:2", "7:-1"},
    {"B\t4\t7\t7:-7\t7:2", "7:-3"},
    {"B\t5\t7\t7:-7\t7:2", "7:-3"},
    {"B\t4\t7\t7:-2147483648\t7:-1", "7:-2147483648"},
    {"B\t2\t7\t7:-2147483648\t7:-1", "7:0"},
    {"B\t5\t9\t9:-9223372036854775808\t9:-1", "9:-9223372036854775808"},
    {"B\t2\t9\t9:-9223372036854775808\t9:-1", "9:0"},
    {"B\t4\t3\t3:-128\t3:-1", "3:-128"},
    {"B\t2\t7\t7:5\t7:0", "E:Division by zero."},
    {"B\t4\t4\t4:5\t4:0", "E:Division by zero."},
    {"B\t5\t10\t10:5\t10:0", "E:Division by zero."},
    {"B\t3\t8\t8:65536\t8:65536", "8:0"},
    {"B\t16\t8\t8:4294967295\t8:1", "0:0"}, // unsigned comparison
    {"B\t16\t7\t7:-1\t7:1", "0:1"},
    {"B\t4\t2\t2:7\t2:2", "2:3"},
    {"B\t4\t2\t2:-7\t2:2", "2:-3"},
    {"B\t5\t2\t2:7\t2:2", "2:3.5"},
    {"B\t2\t1\t1:5\t1:2", "1:0"},
    {"B\t20\t2\t2:1.0\t2:1.0000000000001", "0:1"},
    {"B\t20\t2\t2:0.0\t2:1e-300", "0:0"},
    {"B\t20\t2\t2:0.0\t2:0.0", "0:1"},
    {"B\t20\t1\t1:100000\t1:100000.5", "0:1"},
    {"B\t21\t1\t1:100000\t1:100002", "0:1"},
    {"B\t20\t2\t2:1.0\t2:1.00000001", "0:0"},
    {"B\t17\t2\t2:nan\t2:1", "0:0"},
    {"B\t12\t2\t2:0.5\t2:2", "0:1"},
    {"B\t1\t0\t0:1\t0:1", "0:0"},
    {"B\t4\t0\t0:1\t0:1", "0:0"},
    {"B\t0\t0\t0:0\t0:1", "0:1"},
    {"B\t16\t0\t0:0\t0:1", "0:1"},
    {"B\t0\t12\t12:ab\t12:cd", "12:abcd"},
    {"B\t16\t12\t12:a\t12:b", "0:0"},
    {"B\t20\t12\t12:a\t12:a", "0:1"},
    {"B\t1\t12\t12:a\t12:b", "12:"},
    {"B\t0\t12\t7:4\t2:0.5", "12:40.5"},
    {"B\t0\t11\t7:4\t7:5", "16:"},
    {"B\t15\t7\t7:4\t7:5", "7:0"},
    {"B\t25\t2\t2:4\t2:5", "2:0"},
    {"B\t0\t7\t2:2.9\t12:40", "7:42"}, // operands converted to the kind
    {"M\t25\t7\t7:1\t7:10\t7:20\t7:30", "7:20"},
    {"M\t25\t7\t7:7\t7:10\t7:20", "7:7"},
    {"M\t25\t7\t7:2\t7:10\t7:20", "7:2"},
    {"M\t25\t12\t7:0\t12:x\t12:y", "12:x"},
    {"M\t23\t4\t4:3\t4:250\t4:7", "4:3"},
    {"M\t24\t4\t4:3\t4:250\t4:7", "4:250"},
    {"M\t0\t3\t3:100\t3:100\t3:1", "3:-55"},
    {"M\t15\t7\t7:0\t7:5\t7:0", "7:1"},
    {"M\t15\t2\t2:0\t2:5", "2:0"},
    {"M\t12\t2\t2:3\t2:5", "2:1"},
    {"M\t6\t2\t2:3\t2:5", "2:3"},
    {"M\t0\t12\t12:a\t7:1\t12:b", "12:a1b"},
    {"M\t3\t12\t12:a\t12:b", "12:a"},
    {"M\t0\t0\t0:0\t0:0\t0:1", "0:1"},
    {"M\t0\t11\t7:1\t7:2", "16:"},
    {"U\t4\t5\tP:5:32767", "11:\t5:-32768"},
    {"U\t4\t7\tP:5:32767", "11:\t5:-32768"}, // the variable keeps its kind
    {"U\t5\t2\tP:7:3", "11:\t7:2"},
    {"U\t4\t7\tP:16:", "11:\t7:1"},
    {"U\t4\t7\t7:2147483647", "7:-2147483648"},
    {"U\t1\t7\t7:-2147483648", "7:-2147483648"},
    {"U\t1\t4\t4:1", "4:255"},
    {"U\t0\t7\tP:2:2.5", "7:2"}, // replaced by a new value
    {"U\t2\t7\t7:0", "0:1"},
    {"U\t2\t0\t0:1", "0:0"},
    {"U\t1\t0\t0:1", "0:1"},
    {"U\t3\t6\t6:1", "6:65534"},
    {"U\t3\t7\tP:3:0", "11:\t3:-1"},
    {"U\t3\t2\t2:1.5", "2:1.5"},
    {"U\t4\t12\t12:a", "16:"},
    {"U\t0\t12\t12:a", "16:"},
    {"U\t4\t1\t1:0.5", "1:1.5"},
    {"C\t7:5\t2:5.7", "1"},
    {"C\t2:5.7\t7:5", "0"},
    {"C\t1:100000\t2:100000.5", "1"},
    {"C\t12:7\t7:7", "1"},
    {"C\t0:1\t7:5", "1"},
    {"C\t16:\t16:", "0"},
    {"C\t3:-1\t4:255", "1"},
};

TEST(VmTypedOpsTest, DocumentedCasesByKindGroup)
{
    // EXPECT lets the remaining rows run after a failure, and the case line in the message tells
    // which row it was.
    for (const TypedOpCase& c : kDocumentedCases)
        EXPECT_EQ(runCase(c.line), c.expected) << c.line;
}

// The VM stores the result over the left operand and MULTO's over the first
// value; in-place forms must not read what they already overwrote.
TEST(VmTypedOpsTest, ResultOverAnOperand)
{
    ScriptVariant s(std::string("ab"));
    // One object is left operand, right operand and result at once, so the right text must still
    // be intact when it is appended.
    VmOps::binary(0, KindString, s, s, s);
    EXPECT_EQ(s.toStdString(), "abab");
    ScriptVariant t(std::string("x"));
    // Here the result is the right operand. Copying the left text into it first would lose abab
    // before it was read.
    VmOps::binary(0, KindString, t, s, s);
    EXPECT_EQ(s.toStdString(), "xabab");
    EXPECT_EQ(t.toStdString(), "x");

    ScriptVariant n(7);
    // Multiplies 7 by itself into itself; both factors must be read before 49 is stored.
    VmOps::binary(3, KindInt32, n, n, n);
    EXPECT_EQ(n.kind, KindInt32);
    EXPECT_EQ(n.value.i32, 49);

    std::vector<ScriptVariant> values(4);
    values[0].setInt32(2, KindInt32);
    values[1].setText("p", KindString);
    values[2].setText("q", KindString);
    values[3].setText("r", KindString);
    // The selector 2 counts from the value after it, so p is 0, q is 1 and r is 2. The result
    // lands on the selector's own slot and turns it from an Int32 into a string.
    VmOps::multi(25, KindString, values.data(), 4, values[0]);
    EXPECT_EQ(values[0].kind, KindString);
    EXPECT_EQ(values[0].toStdString(), "r");
    // Uses the r that the call before left in the first slot, hence r, p, q, r. The slot is both
    // the first value read and the place of the result.
    VmOps::multi(0, KindString, values.data(), 4, values[0]);
    EXPECT_EQ(values[0].toStdString(), "rpqr");

    // An appended text shared by another value is copied first.
    ScriptVariant shared(std::string("a"));
    ScriptVariant other = shared;
    // Makes the two values share one text explicitly, so the check does not depend on what copying
    // a ScriptVariant does.
    other.text = shared.text;
    // The result is the left operand, which invites appending in place; doing so on the shared
    // text would change the other value to ab as well.
    VmOps::binary(0, KindString, shared, ScriptVariant(std::string("b")), shared);
    EXPECT_EQ(shared.toStdString(), "ab");
    EXPECT_EQ(other.toStdString(), "a");
}

// A ptr chain is followed up to 32 links; one more is a cyclic reference, in
// every operation.
TEST(VmTypedOpsTest, PtrChainsBeyondTheLimitThrow)
{
    for (int links : {32, 33}) {
        // The outer vector gets its full size at once, because the links store the addresses of
        // its elements and growth would move them. Entries before the last become ptrs, and the
        // last holds the number 5.
        std::vector<std::vector<ScriptVariant>> chain(std::size_t(links) + 1, std::vector<ScriptVariant>(1));
        chain[std::size_t(links)][0].setInt32(5, KindInt32);
        for (int i = 0; i < links; ++i) {
            ScriptVariant& p = chain[std::size_t(i)][0];
            p.kind = KindPtr;
            p.value.ptr = AddressPtr();
            p.value.ptr.values = &chain[std::size_t(i) + 1];
        }
        // A copy of the first ptr, so it leads straight to the second entry. Reaching the number
        // from it takes exactly as many links as the loop value says.
        const ScriptVariant head = chain[0][0];
        const ScriptVariant one(1);
        const bool throws = links > 32;
        // With 32 links the operation must return, with 33 it must throw this domain_error. An
        // exception of another type is not caught here and fails the test by itself.
        const auto expectOutcome = [&](const char* what, auto&& operation) {
            try {
                operation();
                EXPECT_FALSE(throws) << what << " " << links;
            } catch (const std::domain_error& e) {
                EXPECT_TRUE(throws) << what << " " << links;
                EXPECT_STREQ(e.what(), "cyclic reference.");
            }
        };
        ScriptVariant result;
        // The chain is tried as left and right operand, as a MULTO value, in a comparison and as a
        // unary operand, so that no entry point misses the limit.
        expectOutcome("binary", [&] { VmOps::binary(0, KindInt32, head, one, result); });
        expectOutcome("binary right", [&] { VmOps::binary(0, KindString, one, head, result); });
        expectOutcome("multi", [&] { VmOps::multi(24, KindFloat64, &head, 1, result); });
        expectOutcome("equal", [&] { VmOps::elementsEqual(one, head); });
        // The unary operation works on its operand in place, so it gets a copy of the head.
        ScriptVariant top = head;
        expectOutcome("unary", [&] { VmOps::unary(4, KindInt32, top); });
        if (!throws) {
            // The increment went through all 32 links to the variable at the end, taking it from 5
            // to 6. The calls before only read it. With 33 links there is nothing to check, since
            // the operation threw.
            EXPECT_EQ(chain[std::size_t(links)][0].value.i32, 6);
        }
    }
}

// Operators, kinds and operands swept against the reference interpreter.
TEST(VmTypedOpsTest, AgreesWithTheReferenceInterpreter)
{
    const std::vector<std::string> cases = VmOpsCases::sweepCases();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cases.txt"));
    {
        // The inner block closes the file, which flushes it to disk before the oracle opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const std::string& c : cases)
            file.write((c + '\n').c_str());
    }
    // Both paths are string literals supplied as macros by the build. The oracle gets the case
    // file's path as its only argument and answers on standard output.
    const ProcessOutcome run = runProcess(QStringLiteral(SCADA_PYTHON),
        {QStringLiteral(SCADA_SOURCE_DIR "/ScriptVM/tests/peers/typed_ops_oracle.py"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The answers are matched to the cases by position, one line for each. Output that ends in a
    // newline splits into one extra empty entry, so the size check accepts more lines than cases
    // but not fewer.
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_GE(std::size_t(lines.size()), cases.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string expected = lines[int(i)].toStdString();
        const std::string actual = runCase(cases[i]);
        // The counter rises only on a mismatch, because the comparison is evaluated first. Details
        // are printed for the first 40 alone, which keeps a broad failure readable.
        if (actual != expected && ++mismatches <= 40)
            ADD_FAILURE() << cases[i] << "\n  oracle " << expected << "\n  ours   " << actual;
    }
    // Gives the full number of mismatches, including those beyond the 40 that were printed.
    EXPECT_EQ(mismatches, 0) << "of " << cases.size() << " cases";
}

} // namespace
