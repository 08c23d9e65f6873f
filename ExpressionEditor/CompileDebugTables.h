#pragma once

#include <QList>
#include <QVector>

#include <vector>

class ScriptTabs;
class ScriptTextInterface;
struct VmInstruction;

// Fills the tab widget's debugger tables (per-script code lines and line
// map, instruction positions) from a compiled VM program. scripts are the
// job's script interfaces in record order; the last one is the main script.
// scopes gets one scope number per instruction: the scopes numbered from 0
// in order of first use, -1 for an instruction without a scope.
void fillDebugTables(ScriptTabs& tabs, const std::vector<VmInstruction>& instructions,
                     const QList<ScriptTextInterface*>& scripts, QVector<int>& scopes);
