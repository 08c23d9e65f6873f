/*
 * Shows the signature of the call around the cursor and completes block ends and brackets from the
 * PascalLike rule tables. For the hint, showHint takes the text up to the open parenthesis, has
 * the script object compile it and reads back the last callable. The completions match the
 * cursor's line against a table and, where a rule names an expected error, parse the whole
 * document to see whether the end is missing. Both paths work on the same script object.
 */
#include "CodeBlockAutocompleter.h"

#include "HintWidget.h"
#include "ScriptRedactor.h"

#include "ast/CodeMessageList.h"
#include "parser/BlockCompletion.h"
#include "script/PascalWrapper.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>

namespace VmEditor {

namespace {

constexpr int ExpressionMode = 2;
const QString ResultPrefix = QStringLiteral("_Result:=");

QList<QString> messageTexts(const PascalWrapper &object)
{
    QList<QString> texts;
    for (const AST::CodeMessage &message : object.messages().messages())
        texts.append(message.text);
    return texts;
}

int leadingBlanks(const QString &line)
{
    int i = 0;
    while (i < line.size() && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
        ++i;
    return i;
}

// Returns the length of text without its trailing white space, 0 when it is all blank.
int trailingBlankStart(const QString &text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return end;
}

} // namespace

CodeBlockAutocompleter::CodeBlockAutocompleter(ScriptRedactor *editor, PascalWrapper *scriptObject,
                                               QObject *parent)
    : QObject(parent), editor(editor), scriptObject(scriptObject), hint(new HintWidget(editor))
{
    hint->hide();
    editor->setCodeBlockAutocompleter(this);
}

// The hint is a child of the editor, which deletes it, so nothing is left to do here.
CodeBlockAutocompleter::~CodeBlockAutocompleter() = default;

const QList<BlockRule> &CodeBlockAutocompleter::blockRules()
{
    return PascalLike::blockCompletions();
}

const QList<BlockRule> &CodeBlockAutocompleter::bracketRules()
{
    return PascalLike::bracketCompletions();
}

QString CodeBlockAutocompleter::adaptCase(const QString &endText, const QString &typed)
{
    if (typed.isEmpty())
        return QString();
    return PascalLike::BlockCompletionUse::closingText(typed, endText);
}

// Scans backwards from the cursor, across lines, with one running depth: ")" lowers it, "(" raises
// it, and the first "(" that brings it to 1 has no partner. In "Max(Sin(x), " the depth goes -1,
// 0, 1 and open lands after "Max(".
bool CodeBlockAutocompleter::findCallOpen(QTextCursor &open) const
{
    const QTextCursor cursor = editor->textCursor();
    QTextBlock block = cursor.block();
    int end = cursor.positionInBlock();
    int depth = 0;
    while (block.isValid()) {
        const QString text = block.text();
        for (int i = end - 1; i >= 0; --i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char(')')) {
                --depth;
            } else if (c == QLatin1Char('(') && ++depth == 1) {
                open = QTextCursor(editor->document());
                open.setPosition(block.position() + i + 1);
                return true;
            }
        }
        block = block.previous();
        end = block.isValid() ? block.text().size() : 0;
    }
    return false;
}

QString CodeBlockAutocompleter::expressionBeforeCall(const QTextCursor &open) const
{
    // The text stops at the parenthesis, so arguments already typed are left out; the added ")"
    // turns "Sin(" into the closed call "Sin()".
    QString text = editor->textBeforeCursor(open);
    if (text.endsWith(QLatin1Char('(')))
        text += QLatin1Char(')');
    return text;
}

QString CodeBlockAutocompleter::hintText(const QString &expression, QString *name) const
{
    if (!scriptObject)
        return QString();
    // In expression mode the dialog compiles the text after "_Result:=": an
    // expression on its own is no statement, and a call inside it ("2 * Sin(")
    // would never resolve. A text that is a statement list still resolves as
    // it stands.
    PascalWrapper::Callable callable;
    bool resolved = false;
    if (scriptObject->compileMode() == ExpressionMode) {
        scriptObject->compileSource(ResultPrefix + expression, false);
        resolved = scriptObject->lastCallable(callable);
    }
    if (!resolved) {
        scriptObject->compileSource(expression, false);
        resolved = scriptObject->lastCallable(callable);
    }
    if (!resolved)
        return QString();
    QStringList parameters;
    for (const PascalWrapper::CallableParam &parameter : callable.params) {
        if (parameter.name == QLatin1String("self"))
            continue;
        parameters.append(parameter.name + QStringLiteral(": ") + parameter.typeName);
    }
    // Gives text such as "Pos(a: string, b: string):integer"; without a return type it ends at the
    // ")".
    QString text = callable.name + QLatin1Char('(') + parameters.join(QStringLiteral(", "))
        + QLatin1Char(')');
    if (!callable.returnTypeName.isEmpty())
        text += QLatin1Char(':') + callable.returnTypeName;
    // Set on success only; the earlier returns leave name untouched.
    if (name)
        *name = callable.name;
    return text;
}

bool CodeBlockAutocompleter::callNameMatches(const QString &textBeforeParen, const QString &name)
{
    const QString before = textBeforeParen.left(trailingBlankStart(textBeforeParen)).toLower();
    return before.endsWith(name.toLower());
}

bool CodeBlockAutocompleter::showHint()
{
    QTextCursor open;
    if (!findCallOpen(open))
        return false;
    const QString expression = expressionBeforeCall(open);
    QString name;
    const QString text = hintText(expression, &name);
    if (text.isEmpty())
        return false;
    // The text before the "(" is the expression without its "()".
    if (!callNameMatches(expression.left(expression.size() - 2), name))
        return false;
    hint->hide();
    hint->setHint(text);
    placeHint(open);
    hint->show();
    hint->raise();
    return true;
}

void CodeBlockAutocompleter::placeHint(const QTextCursor &open)
{
    const QRect r = editor->cursorRect(open);
    const QMargins margins = editor->contentsMargins();
    const int height = hint->height();
    // The hint goes above the line if it fits, else below. With no margins and a hint 20 high, a
    // cursor at y 40 gives 23 and the hint sits there; y 10 gives -7, so with a font height of 16
    // it moves to 10 + 16 + 9 = 35.
    if (r.y() - margins.top() - height + 3 > 0)
        hint->moveTo(r.x(), r.y() + 3 - margins.top() - height);
    else
        hint->moveTo(r.x(), r.y() + margins.bottom() + QFontMetrics(editor->font()).height() + 9);
}

void CodeBlockAutocompleter::hideHint()
{
    hint->hide();
}

bool CodeBlockAutocompleter::isHintVisible() const
{
    // isHidden reports only an explicit hide, so a shown hint counts as visible even while the
    // editor's window itself is not on screen.
    return !hint->isHidden();
}

bool CodeBlockAutocompleter::blockEndMissing(const BlockRule &rule)
{
    // A rule without an expected error needs no parse, so it is answered before the script object
    // is asked for.
    if (rule.expectedError.isEmpty())
        return true;
    if (!scriptObject)
        return false;
    // Parse only: the messages tell whether the block is closed, and no code
    // is generated for the whole document on a key press.
    scriptObject->parseSource(editor->toPlainText());
    return PascalLike::BlockCompletionUse::conditionHolds(rule, messageTexts(*scriptObject));
}

bool CodeBlockAutocompleter::matchBlockEnd()
{
    QTextCursor cursor = editor->textCursor();
    const QString line = cursor.block().text();
    const int index = PascalLike::BlockCompletionUse::matchBlock(line);
    if (index < 0)
        return false;
    const BlockRule &rule = blockRules().at(index);

    using namespace PascalLike::BlockCompletionUse;
    // One edit block makes the line break and the end text a single undo step.
    cursor.beginEditBlock();
    // line was read before this insertion, so it still holds the whole opening line even when the
    // cursor stood in its middle.
    cursor.insertText(QLatin1Char('\n') + openedIndent(line, rule.indent));
    if (rule.insertEnd && blockEndMissing(rule)) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(QLatin1Char('\n') + openedIndent(line, false)
                          + adaptCase(rule.completion, line.mid(leadingBlanks(line))));
        // Back up from the end text, so that typing goes on inside the block.
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
    // Handled even when no end was added, since the line break is already in.
    return true;
}

bool CodeBlockAutocompleter::autoCloseBracket()
{
    QTextCursor cursor = editor->textCursor();
    const int index = PascalLike::BlockCompletionUse::matchBracket(cursor.block().text());
    if (index < 0)
        return false;
    const BlockRule &rule = bracketRules().at(index);

    cursor.beginEditBlock();
    if (rule.insertEnd && blockEndMissing(rule)) {
        cursor.insertText(rule.completion);
        // Steps back over the inserted text, so that typing goes on between the brackets.
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, rule.completion.size());
    }
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
    return true;
}

} // namespace VmEditor
