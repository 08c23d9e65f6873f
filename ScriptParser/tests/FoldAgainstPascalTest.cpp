// Constant folding of integer expressions compared with Free Pascal's int64
// arithmetic, through the scriptfe fold driver.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <random>

#include "QtPrinters.h"

namespace {

// The test looks for the compiler at this exact path and does not search PATH, so a Free Pascal
// installed elsewhere counts as absent and the comparison is skipped.
const char* const fpcPath = "/usr/bin/fpc";

// The defaults describe a run that did not take place, so a caller has to check finished before it
// reads anything into exitCode.
struct ProcessResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the child ends or timeoutMs milliseconds pass; the default of 120000 is two
// minutes. A program that cannot be started comes back with finished false, like one that timed
// out.
ProcessResult runProgram(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess process;
    process.start(program, args);
    ProcessResult run;
    // A crash also ends the wait, so the exit status is checked too: finished means the child left
    // normally, whatever its exit code.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    // The second wait lets the killed child go away before the QProcess is destroyed. Output that
    // arrived before the kill is still collected below and can go into a failure message.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The file is opened without text translation, so carriage returns and NUL bytes in the test input
// reach the driver unchanged. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each call in a test overwrites the same expressions.txt, which works because runProgram waits
// for the child before returning. If the write fails, the default result has finished false, so
// the caller's own assertion stops the test.
ProcessResult fold(const QTemporaryDir& dir, const QByteArray& lines)
{
    const QString path = dir.filePath(QStringLiteral("expressions.txt"));
    if (!writeFile(path, lines)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return ProcessResult();
    }
    return runProgram(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("fold"), path});
}

// One random integer expression, spelled for the script and for Pascal (whose
// operands come from an int64 array, so nothing folds at compile time).
struct Expression
{
    QString script;
    // Operands appear as c[0], c[1] and so on, which index the operand list of the generator that
    // made the expression. The text means nothing with another generator's list.
    QString pascal;
    qint64 value = 0;
};

// One generator must serve all expressions of a Pascal program, because operand indexes run on
// from one make call to the next.
class ExpressionGenerator
{
public:
    explicit ExpressionGenerator(std::uint64_t seed) : m_rng(seed) {}

    // depth bounds the nesting: at 0 the result is a leaf, and above that one draw in four ends in
    // a leaf early. Recursion passes depth - 1, so it terminates.
    Expression make(int depth)
    {
        if (depth == 0 || pick(4) == 0)
            return leaf();
        // The parentheses after the minus keep a negative inner leaf from producing two adjacent
        // minus signs: -5 becomes -(-5). The Pascal form is wrapped once more so that it can
        // follow another operator.
        if (pick(6) == 0) {
            const Expression inner = make(depth - 1);
            return {QStringLiteral("-(") + inner.script + QLatin1Char(')'),
                    QStringLiteral("(-(") + inner.pascal + QStringLiteral("))"), -inner.value};
        }
        // Operands whose result leaves the exact range are drawn again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Left and right are drawn in separate statements, which fixes the order in which
            // random numbers are consumed. Operands of a rejected attempt stay in m_operands, so
            // the Pascal table may hold unused entries, but indexes already handed out remain
            // valid.
            const Expression left = make(depth - 1);
            const Expression right = make(depth - 1);
            static const char* const ops[] = {"+", "-", "*", "div"};
            const int op = pick(4);
            // Two factors just under 2^53 give a product near 2^106, far beyond 64 bits, so the
            // result is computed wide and narrowed after the range check.
            __int128 value = 0;
            switch (op) {
            case 0: value = __int128(left.value) + right.value; break;
            case 1: value = __int128(left.value) - right.value; break;
            case 2: value = __int128(left.value) * right.value; break;
            case 3:
                // The continue belongs to the attempt loop, not the switch, so a zero divisor
                // leads to a fresh pair of operands.
                if (right.value == 0)
                    continue;
                value = left.value / right.value; // truncates toward zero, as Pascal's div
                break;
            }
            // Both ends are exclusive, so a later negation of the value stays in range as well.
            if (value >= limit || value <= -limit)
                continue;
            const QString opText = QLatin1Char(' ') + QLatin1String(ops[op]) + QLatin1Char(' ');
            return {QLatin1Char('(') + left.script + opText + right.script + QLatin1Char(')'),
                    QLatin1Char('(') + left.pascal + opText + right.pascal + QLatin1Char(')'), qint64(value)};
        }
        // Reached when 20 attempts in a row were rejected; a leaf is always in range.
        return leaf();
    }

    // Read this after the last make call, since every leaf drawn appends to the list.
    const QList<qint64>& operands() const { return m_operands; }

private:
    // Up to 2^53, or 9007199254740992, a double holds every integer exactly.
    static constexpr qint64 limit = qint64(1) << 53;

    // Gives 0 to n - 1 for a positive n. Plain modulus on the engine's output keeps the sequence
    // for a seed the same across standard libraries, which the standard distributions do not
    // promise.
    int pick(int n) { return int(m_rng() % std::uint64_t(n)); }

    Expression leaf()
    {
        // Mostly small numbers, so that products and quotients stay interesting.
        static const int bits[] = {3, 4, 7, 10, 16, 24, 31, 40};
        // The mask keeps the chosen number of low bits: 3 bits give 0 to 7, and 40 bits give at
        // most 1099511627775, well below limit.
        const qint64 magnitude = qint64(m_rng() & ((std::uint64_t(1) << bits[pick(8)]) - 1));
        const bool negative = pick(4) == 0;
        // The index is the list size before the append, so the first leaf is c[0]. Appending first
        // would shift every reference by one.
        const QString pascal = QStringLiteral("c[%1]").arg(m_operands.size());
        m_operands.append(magnitude);
        // The table stores the magnitude and the sign goes into the text: a negative 5 drawn first
        // is -5 for the script and (-c[0]) for Pascal.
        if (negative)
            return {QStringLiteral("-") + QString::number(magnitude), QStringLiteral("(-") + pascal + QLatin1Char(')'),
                    -magnitude};
        return {QString::number(magnitude), pascal, magnitude};
    }

    std::mt19937_64 m_rng;
    QList<qint64> m_operands;
};

// Needs at least one operand, because the upper array bound is size - 1. Expressions are written
// one per line in list order, so output line i belongs to expression i.
QByteArray pascalProgram(const QList<Expression>& expressions, const QList<qint64>& operands)
{
    QByteArray text = "program fold;\n{$mode objfpc}\nvar\n  c: array[0.." + QByteArray::number(operands.size() - 1)
                      + "] of int64 = (\n";
    for (int i = 0; i < operands.size(); ++i) {
        text += QByteArray::number(operands[i]);
        // Puts ten numbers on a line and leaves out the comma after the last one.
        text += i + 1 < operands.size() ? (i % 10 == 9 ? ",\n" : ", ") : "\n";
    }
    text += "  );\nbegin\n";
    for (const Expression& e : expressions)
        text += "  writeln(" + e.pascal.toLatin1() + ");\n";
    text += "end.\n";
    return text;
}

} // namespace

TEST(FoldAgainstPascal, RandomIntegerExpressionsAgree)
{
    if (!QFileInfo(QString::fromLatin1(fpcPath)).isExecutable())
        GTEST_SKIP() << "Free Pascal (" << fpcPath << ") is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    ExpressionGenerator generator(20261217);
    QList<Expression> expressions;
    QByteArray scriptLines;
    for (int i = 0; i < 400; ++i) {
        // Depths cycle through 1 to 5, mixing short and deeply nested expressions.
        expressions.append(generator.make(1 + i % 5));
        scriptLines += expressions.last().script.toLatin1() + '\n';
    }

    const QString source = dir.filePath(QStringLiteral("fold.pas"));
    const QString binary = dir.filePath(QStringLiteral("fold"));
    ASSERT_TRUE(writeFile(source, pascalProgram(expressions, generator.operands())));
    // -FU and -o send the compiler's unit output and the executable into the temporary folder,
    // which is removed with dir.
    const ProcessResult compiled = runProgram(QString::fromLatin1(fpcPath),
                                    {QStringLiteral("-O1"), QStringLiteral("-FU") + dir.path(),
                                     QStringLiteral("-o") + binary, source});
    ASSERT_TRUE(compiled.finished && compiled.exitCode == 0) << compiled.out.toStdString() << compiled.err.toStdString();
    const ProcessResult pascal = runProgram(binary, {});
    ASSERT_TRUE(pascal.finished && pascal.exitCode == 0) << pascal.err.toStdString();
    // Trimming drops the final newline, which would otherwise add an empty element and upset the
    // size check.
    const QList<QByteArray> pascalValues = pascal.out.trimmed().split('\n');

    const ProcessResult script = fold(dir, scriptLines);
    ASSERT_TRUE(script.finished && script.exitCode == 0) << script.out.toStdString() << script.err.toStdString();
    const QList<QByteArray> scriptLinesOut = script.out.trimmed().split('\n');

    // These sizes are asserted, not merely expected, because the loop below indexes both lists by
    // expression.
    ASSERT_EQ(pascalValues.size(), expressions.size());
    ASSERT_EQ(scriptLinesOut.size(), expressions.size());
    int mismatches = 0;
    for (int i = 0; i < expressions.size(); ++i) {
        const Expression& e = expressions[i];
        const QByteArray value = QByteArray::number(e.value);
        // Our own reckoning checks the generator; Pascal checks the folding.
        EXPECT_EQ(pascalValues[i].trimmed(), value) << "Pascal disagrees with the generator on " << e.pascal.toStdString();
        // The driver numbers lines from 1, so a third expression worth 12 must print "3: int64:12
        // -> 12".
        const QByteArray expected = QByteArray::number(i + 1) + ": int64:" + value + " -> " + value;
        // The counter rises on each differing line, but details are printed for the first ten; the
        // check after the loop reports the total.
        if (scriptLinesOut[i] != expected && ++mismatches <= 10)
            ADD_FAILURE() << e.script.toStdString() << "\n  scriptfe: " << scriptLinesOut[i].toStdString()
                          << "\n  fpc:      " << pascalValues[i].toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FoldCommand, OneLinePerExpression)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Blank lines produce no output yet still count, so the numbering jumps from 2 to 5. The first
    // line ends in a carriage return and newline, which must not disturb its result.
    const ProcessResult run = fold(dir, "2 * 3.5\r\n3.5 * 2\n\n   \n(1, 2.5, 'it''s'#10)\nx + 1\n7 mod 2\n"
                              "1 +\n1; y := 2\n'5'\n-(1e308 * 10)\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1); // two lines do not parse
    EXPECT_EQ(QString::fromUtf8(run.out),
              QStringLiteral("1: int64:7 -> 7\n"
                             "2: float64:7 -> 7\n"
                             "5: int64:1 float64:2.5 string:'it''s'#10 -> 0\n"
                             "6: not constant\n"
                             "7: not constant\n"
                             "8: error: invalid SimpleExpr\n"
                             "9: error: not one expression\n"
                             "10: string:'5' -> 5\n"
                             "11: float64:-inf -> -9223372036854775808\n"));
}

TEST(FoldCommand, ExitStatus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An expression that is valid but not constant does not count as an error, so the exit code
    // stays 0.
    const ProcessResult good = fold(dir, "1 + 1\nnot 1\n");
    ASSERT_TRUE(good.finished);
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, QByteArray("1: int64:2 -> 2\n2: not constant\n"));

    const ProcessResult syntax = fold(dir, "1 + * 2\n");
    ASSERT_TRUE(syntax.finished);
    EXPECT_EQ(syntax.exitCode, 1);
    // Columns count from 1: in "1 + * 2" the misplaced asterisk is the fifth character.
    EXPECT_TRUE(syntax.out.startsWith("1: error: column 5: ")) << syntax.out.toStdString();

    // A NUL byte is bad input on its line only; the lines after it are folded.
    const ProcessResult nul = fold(dir, QByteArray("1\n\0\n2\n", 6));
    ASSERT_TRUE(nul.finished);
    EXPECT_EQ(nul.exitCode, 1);
    EXPECT_EQ(nul.out, QByteArray("1: int64:1 -> 1\n2: error: column 1: invalid SimpleExpr\n3: int64:2 -> 2\n"));

    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    // Calls runProgram directly because fold would first create an input file, and here the file
    // has to be absent.
    const ProcessResult absent = runProgram(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("fold"), missing});
    ASSERT_TRUE(absent.finished);
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.out.isEmpty());
    EXPECT_TRUE(absent.err.contains(missing.toLocal8Bit())) << absent.err.toStdString();

    const ProcessResult usage = runProgram(QStringLiteral(SCRIPTFE_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(usage.finished);
    EXPECT_TRUE(usage.out.contains("scriptfe fold FILE")) << usage.out.toStdString();
}
