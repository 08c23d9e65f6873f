#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QTabWidget>

class PascalWrapper;
class ScriptTextInterface;

namespace VmEditor {

class ScriptRedactor;

// Debug bookkeeping of one script, filled by the dialog's compile.
struct ScriptDebugRecord
{
    QMultiMap<int, int> linePcs; // 1-based source line -> instruction index
    QSet<int> breakpoints;       // 0-based lines
    QMap<int, int> lineMap;      // 0-based line without code -> 0-based next code line
    int debugLine = -1;          // 0-based; -1 none
};

// Where an instruction came from.
struct ScriptPosition
{
    int line = -1;                         // 1-based; -1 none
    ScriptTextInterface* script = nullptr; // null: no script
};

// The dialog's tabs: one ScriptRedactor with its find bar per script.
class ScriptTabs : public QTabWidget
{
    Q_OBJECT

public:
    explicit ScriptTabs(QWidget* parent = nullptr);
    ~ScriptTabs() override;

    void setScriptObject(PascalWrapper* object) { scriptObject = object; }

    // Replaces all tabs by script and its related scripts; nothing happens
    // when script is already shown first.
    void setScripts(const QList<ScriptTextInterface*>& scripts);
    void setScript(ScriptTextInterface* script);
    void addScript(ScriptTextInterface* script);
    void removeAllScripts();
    // Loads again each editor whose text has not been edited since it was
    // loaded or saved, so that changes made to its script elsewhere show.
    void reloadUnedited();

    ScriptRedactor* editorAt(int index) const;
    ScriptRedactor* currentEditor() const;
    int indexOfScript(const ScriptTextInterface* script) const;

    bool anyUncompiled() const;
    bool anyModified() const;

    // The record of script, created empty when missing.
    ScriptDebugRecord& record(ScriptTextInterface* script);
    // Every instruction index stored for a 1-based line of script.
    QList<int> lineValues(ScriptTextInterface* script, int line) const;
    // Forgets all records (breakpoints included) and pcMap.
    void clearDebugMaps();

    // Shows the debug line of pc in the editors of its script.
    void setCurrentPc(int pc);
    int currentPc() const { return m_currentPc; }
    // Pushes every record to its editor; with focus the current editor gets it.
    void refreshEditors(bool focus);

    static QString titleOf(const ScriptTextInterface* script);

    QList<ScriptRedactor*> editors;
    QList<QWidget*> pages;
    PascalWrapper* scriptObject = nullptr; // not owned
    QMap<ScriptTextInterface*, ScriptDebugRecord> debugRecords;
    QMap<int, ScriptPosition> pcMap;

signals:
    // saveAll wrote the editors into their scripts.
    void savedSig();

public slots:
    void saveAll();
    void editorTextChanged();
    void resetUncompiled();
    void breakToggle(int line);
    void breakClear();

private:
    // The editor that sent the current signal, or null.
    ScriptRedactor* senderEditor() const;
    void pushDebugState(ScriptRedactor* editor);

    int m_currentPc = -1;
};

} // namespace VmEditor
