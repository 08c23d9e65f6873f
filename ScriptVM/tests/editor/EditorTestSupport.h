#pragma once

// Shared pieces of the editor and dialog tests.

#include <scripts/ScriptTextInterface.h>

#include <QObject>
#include <QString>

namespace EditorTest {

// A script that keeps its stored text and the text an editor opens with.
class TextScript : public QObject, public ScriptTextInterface
{
public:
    explicit TextScript(const QString &text = QString(), const QString &name = QString())
        : stored(text), opened(text), name(name)
    {
    }

    QString text() const override { return stored; }
    QString editorText() const override { return opened; }
    QString displayName() const override { return name; }
    void setText(const QString &text) override { stored = text; }
    void prepareCompile() override {}
    QObject *owner() override { return this; }
    void addListener(ScriptTextListener *) override {}

    QString stored;
    QString opened;
    QString name;
};

} // namespace EditorTest
