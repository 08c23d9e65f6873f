#include "ScriptAlign.h"

namespace VmEditor {

ScriptAlign::ScriptAlign(ScriptRedactor *editor, QObject *parent) : QObject(parent), editor(editor) {}

int ScriptAlign::classifyLine(PascalWrapper *, const QString &) { return Plain; }

QVector<int> ScriptAlign::computeLevels(PascalWrapper *, const QStringList &lines)
{
    return QVector<int>(lines.size(), 0);
}

void ScriptAlign::align() {}

} // namespace VmEditor
