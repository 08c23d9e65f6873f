#pragma once

#include <QIcon>
#include <QPlainTextEdit>
#include <QSet>
#include <QStringList>

class PascalWrapper;
class QCompleter;
class QStringListModel;
class ScriptTextInterface;

namespace VmEditor {

class CodeBlockAutocompleter;
class LineNumberArea;
class ScriptAlign;
class ScriptHighlight;
class SearchWidgetPascal;

// Plain-text editor of one script: line-number gutter, breakpoint and
// debug-line backgrounds, word completion from the script object, call
// hints and block-end completion, colouring, re-indentation and the
// indentation, line-move, save and search keys. The owner (ScriptTabs)
// keeps the breakpoints and the debug line and pushes them here.
class ScriptRedactor : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Columns per indentation step (Tab, Backtab, Return).
    static constexpr int IndentWidth = 4;
    static constexpr int GutterMargin = 4;
    static constexpr int SmallestPointSize = 6;

    // Neither the script object nor the script is owned.
    ScriptRedactor(PascalWrapper *scriptObject, ScriptTextInterface *script, QWidget *parent = nullptr);
    ~ScriptRedactor() override;

    // Nothing happens when both equal the shown ones; otherwise the
    // backgrounds are redrawn and a line >= 0 gets the cursor.
    void setDebugState(int line, const QSet<int> &breakpoints);
    int debugLine() const { return currentDebugLine; }
    const QSet<int> &breakpoints() const { return breakpointLines; }

    void loadFromScript();
    void saveToScript();
    // The editor text differs from the script's stored text.
    bool isModified() const;

    ScriptTextInterface *script() const { return scriptText; }
    // The text is not reloaded (loadFromScript does that).
    void setScript(ScriptTextInterface *script);
    PascalWrapper *scriptObject() const { return wrapper; }
    // Completion and re-indentation use the new object from now on; the
    // colouring and the call hints keep the first one.
    void setScriptObject(PascalWrapper *scriptObject);
    SearchWidgetPascal *searchWidget() const { return searchBar; }
    void setUncompiled(bool value) { uncompiled = value; }
    bool isUncompiled() const { return uncompiled; }

    QCompleter *completer() const { return wordCompleter; }
    QStringListModel *completionModel() const { return wordModel; }
    // Called by the CodeBlockAutocompleter's constructor with itself.
    void setCodeBlockAutocompleter(CodeBlockAutocompleter *autocompleter);
    CodeBlockAutocompleter *codeBlockAutocompleter() const { return blockCompleter; }
    ScriptHighlight *highlighter() const { return scriptHighlighter; }
    ScriptAlign *aligner() const { return scriptAligner; }
    LineNumberArea *lineNumberArea() const { return gutter; }

    // Document text from its start up to the cursor, lines joined by "\n".
    QString textBeforeCursor(const QTextCursor &cursor) const;
    // Line height plus top and bottom margins of the first block's format.
    int lineHeight() const;
    // Gutter width 0 from now on; the viewport keeps its margin.
    void hideLineNumbers();
    void loadIcons();
    QIcon variableIcon() const { return varIcon; }
    QIcon functionIcon() const { return funcIcon; }
    QIcon operatorIcon() const { return operIcon; }
    // The word at the text cursor, in viewport coordinates.
    QRect wordRect() const;
    // Where text would stand at the document position.
    QRect textRect(int position, const QString &text) const;
    // Characters that lines first..last take with one separator after each;
    // 0 when first > last.
    static int lineSpanLength(const QStringList &lines, int first, int last);
    // The expression whose members complete the word at the end of text.
    static QString extractExpression(const QString &text);

    // Gutter width for the document's current line count.
    int lineNumberAreaWidth() const;
    // Paints the gutter and records the painted lines in it.
    void lineNumberAreaPaintEvent(QPaintEvent *event, int markedLine);

signals:
    void save();
    void search(const QString &selectedText);
    void breakToggle(int line);
    void breakClear();
    void dblClick();

public slots:
    void insertCompletion(const QString &completion);
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightLines();
    void updateLineNumberArea(const QRect &rect, int dy);
    void toggleBreakpoint();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void createActions();
    void updateCompletionPopup(QKeyEvent *event);
    void fillCompletionModel(const QString &textBefore);
    void newLineWithIndent();
    void indentSelection();
    void unindentSelection();
    void moveLineUp();
    void moveLineDown();
    void swapWithLine(int offset);

    LineNumberArea *gutter = nullptr;
    PascalWrapper *wrapper = nullptr;
    ScriptTextInterface *scriptText = nullptr;
    QIcon varIcon;
    QIcon funcIcon;
    QIcon operIcon;
    QCompleter *wordCompleter = nullptr;
    CodeBlockAutocompleter *blockCompleter = nullptr;
    QStringListModel *wordModel = nullptr;
    int currentDebugLine = -1;
    QSet<int> breakpointLines;
    bool uncompiled = false;
    ScriptHighlight *scriptHighlighter = nullptr;
    ScriptAlign *scriptAligner = nullptr;
    SearchWidgetPascal *searchBar = nullptr;
};

} // namespace VmEditor
