#pragma once

// Helpers of the script dialog's run and step tests: scripts kept in memory,
// a dialog on a real script object with the VM library's declarations, keys
// and clicks that wait for the debugger's answer, and the places the compiled
// program maps back to.

#include "ExpressionDialog.h"
#include "PeerProcess.h"
#include "QtPrinters.h"
#include "ScriptDebugger.h"
#include "ScriptLibrarySignatures.h"
#include "ScriptRedactor.h"
#include "ScriptTabs.h"
#include "ScriptVm.h"
#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace DialogRunTest {

// Answers take long under a sanitizer on a loaded machine.
constexpr int AnswerTimeoutMs = 60000;

// A script kept in memory; prepare sets the compile mode the test gives.
// Like a real script it tells its editors when it goes first.
class MemoryScript : public QObject, public ScriptTextInterface
{
public:
    explicit MemoryScript(const QString& text, const QString& name = QString())
        : m_text(text), m_name(name)
    {
    }

    ~MemoryScript() override
    {
        const QList<ScriptTextListener*> listeners = m_listeners;
        m_listeners.clear();
        for (ScriptTextListener* listener : listeners)
            listener->scriptDestroyed(this);
    }

    QString text() const override { return m_text; }
    QString editorText() const override { return m_text; }
    QString displayName() const override { return m_name; }
    void setText(const QString& text) override { m_text = text; }
    void prepareCompile() override
    {
        ++prepares;
        if (object)
            object->setCompileMode(compileMode);
    }
    QList<ScriptTextInterface*> usedLibraries() override { return libraries; }
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener* listener) override
    {
        if (listener && !m_listeners.contains(listener))
            m_listeners.append(listener);
    }
    void removeListener(ScriptTextListener* listener) override { m_listeners.removeAll(listener); }

    PascalWrapper* object = nullptr; // not owned
    int compileMode = 0;
    int prepares = 0;
    QList<ScriptTextInterface*> libraries;

private:
    QString m_text;
    QString m_name;
    QList<ScriptTextListener*> m_listeners;
};

// A dialog on its own script object, as the expression cells make it.
struct DialogRig
{
    explicit DialogRig(bool expression = false)
    {
        object.addFunctionSignatures(ScriptLibrarySignatures(), QString());
        if (expression) {
            object.setCompileMode(2);
            object.addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
        }
        dialog.reset(new VmEditor::ExpressionDialog(expression));
        dialog->setScriptObject(&object);
    }

    ~DialogRig() { dialog.reset(); }

    // Shows the script (and its libraries) in the tabs; nothing compiled yet.
    void open(MemoryScript& script)
    {
        script.object = &object;
        script.compileMode = object.compileMode();
        dialog->setEditedScript(&script);
        dialog->scriptTabs->setScript(&script);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        if (editor())
            editor()->setFocus();
    }

    VmEditor::ScriptRedactor* editor(int tab = 0) const { return dialog->scriptTabs->editorAt(tab); }

    // F9 or F5 on the focused editor, as the user presses them; true once
    // the button the key belongs to has been clicked.
    bool pressKey(Qt::Key key)
    {
        QPushButton* button = key == Qt::Key_F9 ? dialog->runButton : dialog->stepButton;
        QSignalSpy clicked(button, &QPushButton::clicked);
        if (QApplication::activeWindow() != dialog.get()) {
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        }
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != dialog.get())
            target = editor() ? static_cast<QWidget*>(editor()) : static_cast<QWidget*>(dialog.get());
        QTest::keyClick(target, key);
        return clicked.count() > 0 || clicked.wait(AnswerTimeoutMs);
    }

    // The same, true when the answer has been shown.
    bool press(Qt::Key key)
    {
        QSignalSpy shown(dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
        return pressKey(key) && answered(shown);
    }

    // A click on a button; true when the answer has been shown.
    bool click(QPushButton* button)
    {
        QSignalSpy shown(dialog.get(), &VmEditor::ExpressionDialog::outputsUpdated);
        QTest::mouseClick(button, Qt::LeftButton);
        return answered(shown);
    }

    // True once the answer of the request just made has been shown; false
    // at once when no request went out.
    bool answered(QSignalSpy& shown) const
    {
        if (shown.count() > 0)
            return true;
        if (!dialog->isRequestOutstanding())
            return false;
        return shown.wait(AnswerTimeoutMs);
    }

    // A breakpoint toggled on a 0-based line as the editor's gutter asks for it.
    void toggleBreakpoint(int tab, int line) { emit editor(tab)->breakToggle(line); }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->messagesList->count(); ++i)
            texts << dialog->messagesList->item(i)->text();
        return texts;
    }

    // The 1-based source line pc maps to, -1 when it has no place.
    int lineOf(int pc) const { return dialog->scriptTabs->pcMap.value(pc).line; }

    // The smallest instruction index of a 1-based line of a script.
    int firstPcOf(ScriptTextInterface* script, int line) const
    {
        const QList<int> indexes = dialog->scriptTabs->lineValues(script, line);
        return indexes.isEmpty() ? -1 : *std::min_element(indexes.begin(), indexes.end());
    }

    PascalWrapper object;
    std::unique_ptr<VmEditor::ExpressionDialog> dialog;
};

// The 0-based line of the first line of text that holds snippet.
inline int lineHolding(const QString& text, const QString& snippet)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(snippet))
            return i;
    }
    ADD_FAILURE() << "no line holds " << snippet.toStdString();
    return -1;
}

} // namespace DialogRunTest
