#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class PascalWrapper;

namespace VmEditor {

class ScriptRedactor;

// Re-indents the editor's text, or its selected lines, from the block
// structure ("Auto indent", Ctrl+I).
class ScriptAlign : public QObject
{
    Q_OBJECT
public:
    enum LineClass { Plain = 0, Opens = 1, Closes = 2, ClosesAndOpens = 3 };

    ScriptAlign(ScriptRedactor *editor, QObject *parent = nullptr);

    // A line's class from the tokens that open or close a block.
    static int classifyLine(PascalWrapper *object, const QString &line);
    // One level per line: a closing line goes one out, an opening one
    // takes the lines after it one in.
    static QVector<int> computeLevels(PascalWrapper *object, const QStringList &lines);

public slots:
    // Uses the editor's current script object.
    void align();

private:
    ScriptRedactor *editor;
};

} // namespace VmEditor
