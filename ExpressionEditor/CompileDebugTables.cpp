#include "CompileDebugTables.h"

#include "ScriptTabs.h"

#include "vm/VmInstruction.h"

#include <QHash>

void fillDebugTables(ScriptTabs& tabs, const std::vector<VmInstruction>& instructions,
                     const QList<ScriptTextInterface*>& scripts, QVector<int>& scopes)
{
    int previousLine = -2;
    int previousScript = -2;
    scopes.resize(int(instructions.size()));
    QHash<const void*, int> scopeNumbers;

    for (int i = 0; i < int(instructions.size()); ++i) {
        const VmInstruction& instruction = instructions[size_t(i)];
        int line = instruction.line;
        const int script = instruction.scriptIndex;
        int used = script >= 0 ? script : previousScript;
        if (used < 0 || used >= scripts.size())
            used = scripts.size() - 1;
        ScriptTextInterface* owner = scripts.value(used);
        ScriptDebugInfo& info = tabs.debugInfo[owner];

        if (line != previousLine && line >= 0 && previousScript == script) {
            // A line without code maps to the next line with code (zero-based).
            for (int j = previousLine + 1; j <= line - 1; ++j)
                info.lineMap[j - 1] = line - 1;
            previousLine = line;
        }
        if (line == -1)
            line = previousLine;
        previousScript = script;

        ScriptPosition position;
        position.line = line;
        position.script = owner;
        tabs.positions[i] = position;
        info.codeLines.insert(line, i);

        int number = -1;
        if (instruction.scope) {
            auto it = scopeNumbers.find(instruction.scope);
            if (it == scopeNumbers.end())
                it = scopeNumbers.insert(instruction.scope, scopeNumbers.size());
            number = it.value();
        }
        scopes[i] = number;
    }
}
