#include "CodeBlockAutocompleter.h"

#include "HintWidget.h"

#include "parser/BlockCompletion.h"

#include <QTextCursor>

namespace VmEditor {

CodeBlockAutocompleter::CodeBlockAutocompleter(ScriptRedactor *editor, PascalWrapper *scriptObject,
                                               QObject *parent)
    : QObject(parent), editor(editor), scriptObject(scriptObject), hint(nullptr)
{
}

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

bool CodeBlockAutocompleter::showHint() { return false; }
bool CodeBlockAutocompleter::isHintVisible() const { return false; }
bool CodeBlockAutocompleter::matchBlockEnd() { return false; }
bool CodeBlockAutocompleter::autoCloseBracket() { return false; }
bool CodeBlockAutocompleter::findCallOpen(QTextCursor &) const { return false; }
QString CodeBlockAutocompleter::expressionBeforeCall(const QTextCursor &) const { return QString(); }
QString CodeBlockAutocompleter::hintText(const QString &, QString *) const { return QString(); }
bool CodeBlockAutocompleter::callNameMatches(const QString &, const QString &) { return false; }
bool CodeBlockAutocompleter::blockEndMissing(const BlockRule &) { return false; }
void CodeBlockAutocompleter::hideHint() {}
void CodeBlockAutocompleter::placeHint(const QTextCursor &) {}

} // namespace VmEditor
