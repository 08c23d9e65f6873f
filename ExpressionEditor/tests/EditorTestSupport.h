#pragma once

#include "scripts/ScriptTextInterface.h"

#include "PaletteGuard.h"

#include <QApplication>
#include <QColor>
#include <QObject>
#include <QPalette>

#include <memory>

// A script with a listener list, counting the calls editors make into it.
// The counters live in a shared record so they stay readable after the
// script itself is gone.
struct FakeScriptCalls
{
    int added = 0;
    int removed = 0;
};

class FakeScript : public QObject, public ScriptTextInterface
{
public:
    explicit FakeScript(QString body = QString(), std::shared_ptr<FakeScriptCalls> calls = nullptr)
        : body(std::move(body))
        , calls(calls ? std::move(calls) : std::make_shared<FakeScriptCalls>())
    {
    }
    ~FakeScript() override
    {
        const QList<ScriptTextListener*> current = listeners;
        for (ScriptTextListener* listener : current)
            listener->scriptDestroyed(this);
    }

    QString text() const override { return body; }
    QString editorText() const override { return body; }
    QString displayName() const override { return QStringLiteral("fake"); }
    void setText(const QString& text) override { body = text; }
    void prepareCompile() override {}
    QObject* owner() override { return this; }
    void addListener(ScriptTextListener* editor) override
    {
        ++calls->added;
        if (!listeners.contains(editor))
            listeners.append(editor);
    }
    void removeListener(ScriptTextListener* editor) override
    {
        ++calls->removed;
        listeners.removeAll(editor);
    }

    QString body;
    std::shared_ptr<FakeScriptCalls> calls;
    QList<ScriptTextListener*> listeners;
};

