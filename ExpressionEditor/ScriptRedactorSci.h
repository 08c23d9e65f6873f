#pragma once

#include "scripts/ScriptTextInterface.h"

#include <Qsci/qsciscintilla.h>

class PascalWrapper;
class SearchWidgetPascal;

// The Scintilla editor a script is written in: margins, brace matching,
// folding, autocompletion, a find/replace bar of its own, Ctrl+S / Ctrl+F,
// a "modified" flag and the light/dark colour scheme.
class ScriptRedactorSci : public QsciScintilla, public ScriptTextListener
{
    Q_OBJECT
public:
    // Registers with `script` (may be null) as a listener.
    ScriptRedactorSci(PascalWrapper* wrapper, ScriptTextInterface* script, QWidget* parent = nullptr);
    ~ScriptRedactorSci() override;

    void setDarkTheme(bool dark);
    // Installs the lexer and gives its styles the current scheme's colours.
    void setLexer(QsciLexer* lexer = nullptr) override;

    void scriptDestroyed(ScriptTextInterface* destroyed) override;

    // Only where the word being typed is on a screen (see textOnScreen).
    void autoCompleteFromAll() override;
    void autoCompleteFromAPIs() override;
    void autoCompleteFromDocument() override;

    ScriptTextInterface* script = nullptr;     // not owned
    PascalWrapper* pascalWrapper = nullptr;    // not owned, only passed on
    SearchWidgetPascal* searchWidget = nullptr; // Qt child
    bool modified = false; // set by every text change; cleared by the script tabs
    bool darkTheme = false;

signals:
    void dblClick();
    void save();
    void search();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // QScintilla places its completion list and call tips on the screen that
    // shows the word at the caret and fails where no screen does.
    bool textOnScreen();

private slots:
    void textChangedSlot();
    void charAddedSlot(int character);
    void cursorPositionChangedSlot(int line, int index);
};
