/*
 * Helpers that let the window and tab tests run without real scripts or a user. DialogScript keeps
 * its text in memory, records what is written to it and tells its listeners when it is destroyed.
 * MessageBoxAnswerer presses a chosen button on modal boxes while the code that opened them is
 * still blocked, and keeps what the latest box showed.
 */
#pragma once

#include "scripts/ScriptTextInterface.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A script kept in memory for the window and tab tests; it records the
// compiled texts it is given.
class DialogScript : public QObject, public ScriptTextInterface
{
public:
    DialogScript(const QString& name, const QString& text, const QString& id = QString())
        : name(name)
        , stored(text)
    {
        // The id belongs to the base class, so it cannot go in the initialiser list.
        libraryId = id;
    }
    ~DialogScript() override
    {
        // Works on a copy, because a listener may call removeListener() from scriptDestroyed() and
        // change the list during the loop.
        const auto listening = listeners;
        for (ScriptTextListener* listener : listening)
            listener->scriptDestroyed(this);
    }

    QString text() const override { return stored; }
    QString editorText() const override { return stored; }
    QString displayName() const override { return name; }
    void setText(const QString& text) override
    {
        stored = text;
        // Counts every write, even one that stores the same text again.
        ++setTextCalls;
    }
    void prepareCompile() override {}
    QList<ScriptTextInterface*> usedLibraries() override { return libraries; }
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener* editor) override
    {
        if (!listeners.contains(editor))
            listeners.append(editor);
    }
    void removeListener(ScriptTextListener* editor) override { listeners.removeAll(editor); }
    void setCompiledText(const QString& text) override
    {
        // Each text is kept in order, and the base class still gets it so that its own handling is
        // not lost.
        compiled << text;
        ScriptTextInterface::setCompiledText(text);
    }

    QString name;
    QString stored;
    int setTextCalls = 0;
    QStringList compiled;
    QList<ScriptTextInterface*> libraries;
    QList<ScriptTextListener*> listeners;
};

// Answers every message box that comes up with `answer`, counting them.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer)
    {
        // A message box blocks its caller in a nested event loop; a timer still fires there, so
        // polling can reach the box.
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The same box may still be active at the next tick. Remembering it keeps it from
            // being counted and clicked twice.
            if (!box || box == lastBox)
                return;
            lastBox = box;
            ++count;
            title = box->windowTitle();
            text = box->text();
            // Everything is read before the click, which closes the box. The box has to offer the
            // chosen button, as button() returns null for one it lacks.
            defaultButton = box->standardButton(box->defaultButton());
            box->button(answer)->click();
        });
        poll.start();
    }

    int count = 0;
    QString title;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    QTimer poll;
    QMessageBox* lastBox = nullptr;
};
