/*
 * Evaluates the lines of a text file as constant expressions and prints the values they leave.
 * runFoldCommand splits the file and passes the non-blank lines to foldLine, which wraps the text
 * in a tiny program, parses it, takes the right side of its assignment and evaluates it twice:
 * once as a value list, once as a 64-bit integer. Syntax errors make the exit status 1, while an
 * expression that does not fold is an ordinary answer. A bad line does not stop the ones after it.
 */
#include "FoldCommand.h"
#include "ReadFile.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/ParseRun.h"
#include "types/ConstantFolding.h"

#include <ScriptVariant.h>

#include <QStringList>

#include <charconv>
#include <cstdio>
#include <vector>

namespace {

// The expression sits alone on line 3, so message columns are its own.
const int expressionLine = 3;

QString wrap(const QString& expression)
{
    return QStringLiteral("PROGRAM P\nx :=\n") + expression + QStringLiteral("\n;\nEND_PROGRAM\n");
}

// The right side of the one assignment, or null with the reason.
const AST::expr* assignedExpression(const AST::pascalSource& tree, QString& reason)
{
    // The reason is filled before the checks and stays filled on success, so the caller tests the
    // pointer. That pointer leads into the tree and is valid while the tree lives.
    reason = QStringLiteral("not one expression");
    const auto* program = tree.getIf<AST::stProgram>();
    if (!program || !program->_hasProgram || !program->_decl_part_list._parts.isEmpty())
        return nullptr;
    const auto& statements = program->_program._block._compoundst._sequence._statements;
    // Input such as "1; y := 2" parses as more than one statement and is refused here.
    if (statements.size() != 1)
        return nullptr;
    const auto* assignment = statements.first().getIf<AST::assignmentst>();
    if (!assignment)
        return nullptr;
    return &assignment->_right;
}

QString doubleText(double d)
{
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // whatever the locale. A float32 is widened first, so 0.1 held as float32 prints as
    // 0.10000000149011612.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), d);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Script literal form: quotes doubled, control characters as #code.
QString quotedText(const QString& text)
{
    QString out;
    // Tells whether a quoted run is in progress; a control character closes it and the next
    // printable one starts another. For it's, a line feed and x, the result is 'it''s'#10'x'.
    bool open = false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            if (open)
                out += QLatin1Char('\'');
            open = false;
            out += QLatin1Char('#') + QString::number(c.unicode());
            continue;
        }
        if (!open)
            out += QLatin1Char('\'');
        open = true;
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    if (open)
        out += QLatin1Char('\'');
    return out.isEmpty() ? QStringLiteral("''") : out;
}

QString valueText(const ScriptVariant& v)
{
    const QString kind = QString::fromStdString(ScriptVariant::typeName(v.kind));
    QString text;
    switch (v.kind) {
    case KindBool: text = v.value.b ? QStringLiteral("true") : QStringLiteral("false"); break;
    case KindFloat32: text = doubleText(double(v.value.f)); break;
    case KindFloat64: text = doubleText(v.value.d); break;
    case KindString: text = quotedText(QString::fromStdString(v.text ? *v.text : std::string())); break;
    default: text = QString::fromStdString(v.toString(ScriptVariant::MaxDepth)); break;
    }
    // A kind with no name is shown by its number, so the part before the colon is not empty.
    return (kind.isEmpty() ? QString::number(v.kind) : kind) + QLatin1Char(':') + text;
}

// The output line of one expression; false for a syntax error.
bool foldLine(int number, const QString& expression, QString& line)
{
    line = QString::number(number) + QStringLiteral(": ");
    const PascalLike::ParseRun run(wrap(expression), nullptr);
    const CodeMessageList& messages = run.messages;

    if (messages.errorCount() > 0) {
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity != AST::CodeMessage::Error)
                continue;
            line += QStringLiteral("error: ");
            if (message.position.line == expressionLine)
                line += QStringLiteral("column %1: ").arg(message.position.column);
            line += message.text;
            break;
        }
        return false;
    }
    QString reason;
    const AST::expr* e = assignedExpression(run.tree(), reason);
    if (!e) {
        line += QStringLiteral("error: ") + reason;
        return false;
    }

    std::vector<ScriptVariant> values;
    // Not folding still returns true, so it does not by itself make the exit status 1.
    if (!evalConstantValues(*e, values)) {
        line += QStringLiteral("not constant");
        return true;
    }
    QStringList texts;
    for (const ScriptVariant& v : values)
        texts << valueText(v);
    line += texts.isEmpty() ? QStringLiteral("(none)") : texts.join(QLatin1Char(' '));
    // The integer evaluation is separate from the value list, so a line can show values and still
    // end in "not constant".
    qint64 result = 0;
    line += QStringLiteral(" -> ");
    line += evalConstantInt64(*e, result) ? QString::number(result) : QStringLiteral("not constant");
    return true;
}

} // namespace

void printFoldUsage(FILE* stream)
{
    std::fputs("       scriptfe fold FILE\n"
               "         folds each non-blank line of FILE as one constant expression; one line each:\n"
               "         \"N: KIND:VALUE ... -> INT64\"  the values it leaves (texts quoted as in\n"
               "                                       scripts), then its 64-bit integer value or\n"
               "                                       \"not constant\"\n"
               "         \"N: not constant\"             it does not fold\n"
               "         \"N: error: [column C: ]TEXT\"  not one expression or a syntax error (exit\n"
               "                                       status 1)\n"
               "         N is the line number, e.g. \"3: int64:7 -> 7\"\n",
               stream);
}

int runFoldCommand(const QString& file)
{
    QByteArray bytes;
    QString reason;
    if (!readFileBytes(file, bytes, reason)) {
        std::fprintf(stderr, "scriptfe: %s: cannot read the expressions: %s\n", file.toLocal8Bit().constData(),
                     reason.toUtf8().constData());
        return 1;
    }

    // Sized: the QByteArray overload stops at the first NUL byte.
    const QStringList lines = QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('\n'));
    bool allParsed = true;
    for (int i = 0; i < lines.size(); ++i) {
        QString expression = lines.at(i);
        if (expression.endsWith(QLatin1Char('\r')))
            expression.chop(1);
        // Trimming is for this test; the untrimmed text is parsed, so columns count leading
        // blanks. Blank lines are skipped but still counted in i, so N matches the line in the
        // file.
        if (expression.trimmed().isEmpty())
            continue;
        QString line;
        if (!foldLine(i + 1, expression, line))
            allParsed = false;
        const QByteArray out = (line + QLatin1Char('\n')).toUtf8();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    if (std::fflush(stdout) != 0)
        return 1;
    return allParsed ? 0 : 1;
}
