// What compiled scripts mean: each program of tests/data/vm/meaning is
// compiled to a linked image (scriptfe vm --image), run by the reference
// interpreter (tests/peers/vm_reference.py) and compared with its Pascal
// twin compiled by Free Pascal; both print the same whitespace-separated
// tokens on every line. Random integer expressions are checked the same way.

#include "ChildProcess.h"
#include "CorpusOutput.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// A fixed path: a compiler installed elsewhere is not found, and the tests that need it are
// skipped.
const QString kFpc = QStringLiteral("/usr/bin/fpc");
const QString kInterpreter = QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py");
const QString kMeaningDir = QStringLiteral(SCADA_TEST_DATA_DIR "/vm/meaning/");

using Lines = OutputWords;

// Turns the split words back into text with single blanks, so a comparison of two results ignores
// their original spacing and a failure prints readable lines.
QByteArray show(const Lines& lines)
{
    QByteArray text;
    for (const QList<QByteArray>& line : lines)
        text += line.join(' ') + '\n';
    return text;
}

// The file is closed when f goes out of scope, so its contents are written out before the path is
// handed to another process.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Compiles and runs programs inside one temporary directory. The directory is deleted with the
// object, so images and binaries exist just as long as it does.
class VmMeaning
{
public:
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    VmMeaning() { EXPECT_TRUE(dir.isValid()); }

    // What the script prints when compiled and run; fails the test when the
    // compile or the run reports anything.
    QByteArray runScript(const QString& script)
    {
        const QString image = dir.filePath(QFileInfo(script).completeBaseName() + QStringLiteral(".json"));
        const ProcessOutcome compiled = runProcess(QStringLiteral(SCRIPTFE_PATH),
                                                   {QStringLiteral("vm"), script, QStringLiteral("--image"), image});
        EXPECT_EQ(compiled.exitCode, 0) << compiled.err.constData();
        // Without an image the interpreter could only add a second, misleading failure, so the
        // caller gets empty output instead.
        if (compiled.exitCode != 0)
            return QByteArray();
        const ProcessOutcome ran = runProcess(QStringLiteral(SCADA_PYTHON), {kInterpreter, image});
        // The compiler's standard output is the listing, shown here to read beside the [pc=...] of
        // a runtime error.
        EXPECT_EQ(ran.exitCode, 0) << ran.err.constData() << "\nlisting:\n" << compiled.out.constData();
        return ran.out;
    }

    QByteArray runPascal(const QString& source)
    {
        const QString binary = dir.filePath(QFileInfo(source).completeBaseName() + QStringLiteral("_pas"));
        // The unit output directory and the binary both point into the temporary directory, which
        // keeps build products out of the source tree.
        const ProcessOutcome compiled = runProcess(
            kFpc, {QStringLiteral("-O1"), QStringLiteral("-FU") + dir.path(), QStringLiteral("-o") + binary, source});
        // Free Pascal writes its messages to standard output, so both streams are shown.
        EXPECT_EQ(compiled.exitCode, 0) << compiled.out.constData() << compiled.err.constData();
        if (compiled.exitCode != 0)
            return QByteArray();
        const ProcessOutcome ran = runProcess(binary, {});
        EXPECT_EQ(ran.exitCode, 0) << ran.err.constData();
        return ran.out;
    }

    QTemporaryDir dir;
};

bool haveFpc()
{
    return QFileInfo(kFpc).isExecutable();
}

// One script and its Pascal twin, which share the base name: gcd stands for gcd.st and gcd.pas in
// the meaning directory.
struct Program
{
    const char* name;
    int line;          // a line whose result is known, from 1
    const char* known; // its tokens
};

// The names also become test names, so they must be unique and hold letters, digits or underscores
// only. The known tokens are separated by exactly one blank because the test splits them on it. In
// primes the last token, 25, is the count of the primes before it.
const Program kPrograms[] = {
    {"gcd", 1, "21"},
    {"fib", 1, "0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 610"},
    {"primes", 1, "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97 25"},
    {"collatz", 1, "111"},
    {"bubble", 1, "-34 -5 0 11 12 12 22 25 64 90"},
    {"breakcontinue", 5, "23"},
    {"caseelse", 1, "100 201 202 303 304 305 -1 100 208 209 310 311 312 done"},
    {"repeatloop", 1, "1 3 6 11 17 24 33 43 10"},
    {"classmethod", 1, "1 5 14 30 55 5"},
    {"retained", 1, "101 102 103 104 1"},
    {"byref", 3, "16 0 1 4 9"},
    {"strings", 3, "xxx"},
    {"pointerparam", 1, "34 3 34"},
};

// GoogleTest finds this overload by argument type and prints the program's name instead of the raw
// bytes of the struct.
void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

class VmMeaningTest : public ::testing::TestWithParam<Program>
{
};

TEST_P(VmMeaningTest, ScriptAndPascalTwinPrintTheSame)
{
    if (!haveFpc())
        GTEST_SKIP() << "Free Pascal (" << kFpc.toStdString() << ") is not installed";
    const Program& p = GetParam();
    VmMeaning meaning;
    const Lines pascal = outputWords(meaning.runPascal(kMeaningDir + QLatin1String(p.name) + QStringLiteral(".pas")));
    const Lines script = outputWords(meaning.runScript(kMeaningDir + QLatin1String(p.name) + QStringLiteral(".st")));

    // The twin itself is checked against the known result first.
    ASSERT_GE(pascal.size(), p.line) << show(pascal).constData();
    ASSERT_EQ(pascal[p.line - 1], QByteArray(p.known).split(' ')) << "the Pascal twin is wrong";
    EXPECT_EQ(show(script), show(pascal));
}

INSTANTIATE_TEST_SUITE_P(Programs, VmMeaningTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// Random integer and truth-valued expressions: the script spells the
// operands as literals, the Pascal twin reads them from an int64 array so
// that nothing folds at compile time. Every intermediate value stays within
// 32 bits, so the width the compiler picks for literals does not matter.
class ExpressionSource
{
public:
    // The seed fixes the random sequence, so a failing expression comes up again when the same
    // build is run again.
    explicit ExpressionSource(std::uint32_t seed) : rng(seed) {}

    // One expression in both spellings with its value worked out here. The three must be built
    // together from the same operands; truth expressions carry 0 or 1.
    struct Expr
    {
        QByteArray script;
        QByteArray pascal;
        qint64 value = 0;
    };

    // Builds a random tree at most depth operators high. One time in five it stops early with a
    // leaf, which mixes shallow and deep operands.
    Expr integer(int depth)
    {
        if (depth == 0 || pick(5) == 0)
            return leaf();
        // A rejected attempt leaves its leaves in operands. They become unused array entries, and
        // because nothing is removed the indexes already written into kept expressions stay right.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const Expr l = integer(depth - 1);
            const Expr r = integer(depth - 1);
            static const char* const ops[] = {"+", "-", "*", "DIV", "MOD"};
            static const char* const pascalOps[] = {"+", "-", "*", "div", "mod"};
            const int op = pick(5);
            qint64 v = 0;
            switch (op) {
            case 0: v = l.value + r.value; break;
            case 1: v = l.value - r.value; break;
            // Both sides lie within 2147483647 of zero, so the product stays below about 4.6e18
            // and fits a qint64 before the limit is checked.
            case 2: v = l.value * r.value; break;
            case 3:
            case 4:
                // The continue leaves the switch and starts the next attempt with new operands, so
                // no division by zero reaches either program.
                if (r.value == 0)
                    continue;
                v = op == 3 ? l.value / r.value : l.value % r.value; // both truncate toward zero
                break;
            }
            // For example 49999 * 49999 = 2499900001 is rejected. The limit is symmetric, so
            // -2147483648 is rejected too.
            if (v > limit || v < -limit)
                continue;
            // Full parentheses keep the result independent of the operator precedence of either
            // language.
            return {'(' + l.script + ' ' + ops[op] + ' ' + r.script + ')',
                    '(' + l.pascal + ' ' + pascalOps[op] + ' ' + r.pascal + ')', v};
        }
        // After 20 rejected attempts a leaf ends the search; it is at most 49999 and fits.
        return leaf();
    }

    Expr comparison(int depth)
    {
        static const char* const ops[] = {"<", ">", "<=", ">=", "=", "<>"};
        const Expr l = integer(depth);
        // Equal sides now and then, so that = and <> see both answers.
        const Expr r = pick(4) == 0 ? l : integer(depth);
        const int op = pick(6);
        const qint64 a = l.value, b = r.value;
        // The order of this chain must match ops above. Both languages spell these operators
        // alike, so one table serves both.
        const bool v = op == 0 ? a < b : op == 1 ? a > b : op == 2 ? a <= b : op == 3 ? a >= b : op == 4 ? a == b : a != b;
        return {'(' + l.script + ' ' + ops[op] + ' ' + r.script + ')',
                '(' + l.pascal + ' ' + ops[op] + ' ' + r.pascal + ')', v};
    }

    Expr truth(int depth)
    {
        if (depth == 0 || pick(3) == 0)
            return comparison(2);
        const Expr l = truth(depth - 1);
        const Expr r = truth(depth - 1);
        const bool isAnd = pick(2) == 0;
        // Operands have no side effects and no zero divisors, so it does not matter whether a
        // language evaluates the right side when the left one decides.
        const bool v = isAnd ? (l.value && r.value) : (l.value || r.value);
        return {'(' + l.script + (isAnd ? " AND " : " OR ") + r.script + ')',
                '(' + l.pascal + (isAnd ? " and " : " or ") + r.pascal + ')', v};
    }

    // Magnitudes for the Pascal array c, in index order. Complete only after the last expression
    // is built, so the array must be written out after that.
    QList<qint64> operands;

private:
    static constexpr qint64 limit = 2147483647;

    int pick(int n) { return int(rng() % std::uint32_t(n)); }

    // Picks a magnitude below 10, 100, 1000 or 50000. The array holds it unsigned and the sign
    // goes into the text: -7 as the fourth operand reads (-7) in the script and (-c[3]) in Pascal.
    Expr leaf()
    {
        static const int ranges[] = {10, 100, 1000, 50000};
        const qint64 magnitude = qint64(rng() % std::uint32_t(ranges[pick(4)]));
        // The index is taken from the size before the append, so it names the element added next.
        const QByteArray pascal = "c[" + QByteArray::number(operands.size()) + ']';
        operands.append(magnitude);
        if (pick(5) == 0)
            return {"(-" + QByteArray::number(magnitude) + ')', "(-" + pascal + ')', -magnitude};
        return {QByteArray::number(magnitude), pascal, magnitude};
    }

    std::mt19937 rng;
};

TEST(VmMeaningExpressions, RandomExpressionsAgreeWithPascal)
{
    if (!haveFpc())
        GTEST_SKIP() << "Free Pascal (" << kFpc.toStdString() << ") is not installed";
    ExpressionSource source(20261218);
    QByteArray script = "PROGRAM RandomExpressions\n";
    QByteArray pascalBody;
    QList<QByteArray> expected;
    for (int i = 0; i < 300; ++i) {
        // Every third expression is a truth value, 100 of the 300. Their depth works out to 3,
        // since i % 3 is 2 for them; integer depths vary from 1 to 4.
        const bool isTruth = i % 3 == 2;
        const ExpressionSource::Expr e = isTruth ? source.truth(1 + i % 3) : source.integer(1 + i % 4);
        script += "writeln(" + e.script + ");\n";
        // Pascal would print a boolean in capitals, so B turns it into the lower-case words the
        // script prints.
        pascalBody += isTruth ? "  writeln(B(" + e.pascal + "));\n" : "  writeln(" + e.pascal + ");\n";
        expected.append(isTruth ? QByteArray(e.value ? "true" : "false") : QByteArray::number(e.value));
    }
    script += "END_PROGRAM\n";

    QByteArray pascal = "program RandomExpressions;\nconst c: array[0.." + QByteArray::number(source.operands.size() - 1)
                        + "] of int64 = (\n";
    // Breaks the line after ten entries and leaves out the comma after the last one, which Pascal
    // would not accept.
    for (int i = 0; i < source.operands.size(); ++i)
        pascal += QByteArray::number(source.operands[i]) + (i + 1 < source.operands.size() ? (i % 10 == 9 ? ",\n" : ", ") : "\n");
    pascal += ");\nfunction B(x: boolean): string;\nbegin\n  if x then B := 'true' else B := 'false';\nend;\nbegin\n"
              + pascalBody + "end.\n";

    VmMeaning meaning;
    const QString scriptPath = meaning.dir.filePath(QStringLiteral("expressions.st"));
    const QString pascalPath = meaning.dir.filePath(QStringLiteral("expressions.pas"));
    ASSERT_TRUE(writeFile(scriptPath, script));
    ASSERT_TRUE(writeFile(pascalPath, pascal));

    const Lines pascalOut = outputWords(meaning.runPascal(pascalPath));
    const Lines scriptOut = outputWords(meaning.runScript(scriptPath));
    // Fatal, because the loop below indexes pascalOut by the same i. A short script output is
    // handled there instead.
    ASSERT_EQ(pascalOut.size(), expected.size());
    const QList<QByteArray> scriptLines = script.split('\n');
    int mismatches = 0;
    for (int i = 0; i < expected.size(); ++i) {
        // Our own reckoning checks the generator of the cases, Pascal the rest.
        EXPECT_EQ(pascalOut[i], QList<QByteArray>{expected[i]}) << "case generator and Pascal disagree, line " << i + 1;
        const QList<QByteArray> got = i < scriptOut.size() ? scriptOut[i] : QList<QByteArray>();
        if (got != pascalOut[i] && ++mismatches <= 10)
            ADD_FAILURE() << scriptLines[i + 1].constData() << "\n  script: " << got.join(' ').constData()
                          << "\n  Pascal: " << pascalOut[i].join(' ').constData();
    }
    EXPECT_EQ(mismatches, 0);
    // Catches extra script lines, which the loop does not look at.
    EXPECT_EQ(scriptOut.size(), pascalOut.size());
}

} // namespace
