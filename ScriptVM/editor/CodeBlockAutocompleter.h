#pragma once

#include "parser/BlockCompletion.h"

#include <QList>
#include <QObject>
#include <QString>

class PascalWrapper;
class QTextCursor;

namespace VmEditor {

class HintWidget;
class ScriptRedactor;

// A row of the block or bracket table: the script front end's one table,
// shared with the configurator's editor.
using BlockRule = PascalLike::BlockCompletion;

// The editor's call hint, block-end completion on Return and closing of a
// bracket that ends the line.
class CodeBlockAutocompleter : public QObject
{
    Q_OBJECT
public:
    // Registers itself with the editor; the hint is a hidden child of it.
    CodeBlockAutocompleter(ScriptRedactor *editor, PascalWrapper *scriptObject,
                           QObject *parent = nullptr);
    ~CodeBlockAutocompleter() override;

    // Shows the hint of the call whose argument list holds the cursor;
    // true when a hint is now shown.
    bool showHint();
    bool isHintVisible() const;
    // Return after a block-opening word; true when handled.
    bool matchBlockEnd();
    // True when the cursor's line ends with a bracket of the table, whether
    // or not a closing bracket was inserted.
    bool autoCloseBracket();

    HintWidget *hintWidget() const { return hint; }
    ScriptRedactor *redactor() const { return editor; }
    PascalWrapper *wrapper() const { return scriptObject; }
    int indentStep() const { return indent; }

    static const QList<BlockRule> &blockRules();
    static const QList<BlockRule> &bracketRules();
    // The end text in the letter case of the typed (trimmed) line.
    static QString adaptCase(const QString &endText, const QString &typed);

    // The steps of showHint.
    // Places `open` directly after the "(" of the innermost open call
    // before the editor's cursor; false when there is none.
    bool findCallOpen(QTextCursor &open) const;
    // The text up to `open`, with ")" appended when it ends with "(".
    QString expressionBeforeCall(const QTextCursor &open) const;
    // Compiles the expression; the callable's signature text, empty when
    // the last call did not resolve. `name` receives the callable's name.
    QString hintText(const QString &expression, QString *name = nullptr) const;
    // Whether the text before the "(" ends with the callable's name (case
    // and trailing white space ignored; an empty name always matches).
    static bool callNameMatches(const QString &textBeforeParen, const QString &name);

    // Whether the rule's end is missing from the editor's whole text: true
    // when the rule has no message, else when a parser message contains it.
    bool blockEndMissing(const BlockRule &rule);

public slots:
    void hideHint();

private:
    void placeHint(const QTextCursor &open);

    ScriptRedactor *editor;
    PascalWrapper *scriptObject;
    int indent = 4;
    HintWidget *hint;
};

} // namespace VmEditor
