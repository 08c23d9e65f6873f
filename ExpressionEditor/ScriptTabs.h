#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QTabWidget>

class PascalWrapper;
class ScriptRedactorSci;
class ScriptTextInterface;

// Debug bookkeeping of one script, filled by the compile job.
struct ScriptDebugInfo
{
    QMultiMap<int, int> codeLines; // one-based source line -> instruction indices
    QSet<int> breakpoints;
    QMap<int, int> lineMap;        // zero-based line without code -> next line with code
    int currentLine = -1;          // zero-based; negative: none
};

// Where an instruction of the compiled program came from.
struct ScriptPosition
{
    int line = -1;                          // one-based; -1 none
    ScriptTextInterface* script = nullptr; // null: any script
};

// The tabs of the script editor window: the edited script first, then one
// read-only tab per library it uses.
class ScriptTabs : public QTabWidget
{
    Q_OBJECT

public:
    explicit ScriptTabs(QWidget* parent = nullptr);
    ~ScriptTabs() override;

    // Shows `script` and its libraries; false, changing nothing, when the
    // main editor already shows this very script.
    bool setScript(ScriptTextInterface* script);
    void addScript(ScriptTextInterface* script);

    // Null when no tab is current or the current one is a library tab.
    ScriptRedactorSci* currentEditor() const;
    bool isModified() const;

    void setPascalWrapper(PascalWrapper* wrapper) { pascalWrapper = wrapper; }

    void clearDebugInfo();
    void prepareDebugRecords();
    void showPosition(int index);

    // Editors of the script tabs (not the library tabs), in tab order.
    QList<ScriptRedactorSci*> editors;
    QList<QWidget*> pages;
    PascalWrapper* pascalWrapper = nullptr;
    int mainIndex = 0;
    QMap<ScriptTextInterface*, ScriptDebugInfo> debugInfo;
    QMap<int, ScriptPosition> positions;
    int currentPosition = -1;

signals:
    void modifiedStateChanged();

public slots:
    void saveAll();
    void resetUncompiled();
    void editorTextChanged();
    void breakToggle(int line);
    void breakClear();

private:
    ScriptRedactorSci* makeEditor(ScriptTextInterface* script);
    QWidget* makePage(ScriptRedactorSci* editor, bool withSearchBar);
    void addLibraryTab(ScriptTextInterface* library);
    static QString tabTitle(ScriptTextInterface* script);

    // Library tabs; not in editors/pages, but dropped with them.
    QList<QWidget*> m_libraryPages;
};
