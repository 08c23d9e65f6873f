#pragma once

#include "PLCGraphical/PLCGraphicalElement.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class PascalWrapper;
class ScriptHolder;
class QGraphicsPathItem;
class QGraphicsScene;
class QPainterPath;
class QToolBox;

namespace PLCGraphical {

class CustomGraphicsView;
class PLCConnection;

// The graphical ladder / function-block editor: a tool box and the diagram
// view. The class is split by concern:
//   PLCGraphicalEditor.cpp        construction and wiring
//   PLCGraphicalEditorPlacing.cpp placing elements, the wire-drawing steps
//   PLCGraphicalEditorRouting.cpp wire routing, the rubber band
//   PLCGraphicalEditorLayout.cpp  deleting, clearing, language modes, re-layout
//   PLCGraphicalEditorProgram.cpp Structured Text, program check, help, tool box
class PLCGraphicalEditor : public QWidget
{
    Q_OBJECT

public:
    // Item data key of the junction dots drawn by the re-layout.
    static constexpr int junctionMarkerKey = 0x51C00;

    explicit PLCGraphicalEditor(PascalWrapper* pascalWrapper, QWidget* parent = nullptr);
    ~PLCGraphicalEditor() override;

    // ---- Layout (PLCGraphicalEditorLayout.cpp) ----
    void clearDiagram();
    void setLanguageMode(int mode);
    void createPowerRails();
    void setScriptHolder(std::weak_ptr<ScriptHolder> holder);
    void applyPaletteColors();
    void drawJunctionDots(const QList<PLCConnection*>& group);
    // ---- end Layout ----

    // ---- Program (PLCGraphicalEditorProgram.cpp) ----
    QString generateProgramCode() const;
    QString languageHelpText() const;
    void rebuildToolBox();
    // ---- end Program ----

    // ---- Placing (PLCGraphicalEditorPlacing.cpp) ----
    void createElementAt(const QPointF& scenePos);
    bool findPortAt(PLCGraphicalElement* element, const QPointF& point, bool input, int& index) const;
    void startConnection(PLCGraphicalElement* element, int port, const QPointF& clickPos);
    void finalizeConnection(PLCGraphicalElement* target);
    void cancelConnection();
    // ---- end Placing ----

    // ---- Routing (PLCGraphicalEditorRouting.cpp) ----
    QPainterPath routeConnection(const QPointF& start, const QPointF& end) const;
    void updateTempPath(const QPointF& scenePos);
    // ---- end Routing ----

    // Members in their documented order; the editor owns the listed
    // elements and wires (they are also scene items).
    PascalWrapper* pascalWrapper;
    QGraphicsScene* scene = nullptr;
    CustomGraphicsView* view = nullptr;
    int languageMode = 0; // 0 LAD, 1 FBD, 2 CFC
    QToolBox* toolBox = nullptr;
    QList<PLCGraphicalElement*> elements;
    QList<PLCConnection*> connections;
    bool placingElement = false;
    int pendingElementType = PLCGraphicalElement::Contact;
    int currentContactType = 0;
    int currentCoilType = 0;
    int currentGateType = 0;
    int currentWiringKind = 0;
    std::weak_ptr<ScriptHolder> scriptHolder;
    bool connectionMode = false; // nothing in the product switches it on
    bool drawingConnection = false;
    PLCGraphicalElement* connectionStart = nullptr;
    QGraphicsPathItem* tempPath = nullptr;
    QPointF lastMousePos;
    int connectionStartPort = 0;
    int targetPort = -1;

    // Re-layout passes actually run (for tests).
    int relayoutPasses = 0;

signals:
    void programChanged();
    void compilationResult(bool success, QString errors);
    void doubleClicked();

public slots:
    void addElement(PLCGraphicalElement::ElementType type);
    void deleteSelectedElements();
    void validateProgram();
    void showHelp();

private slots:
    void onElementSelectionChanged();
    void onSceneClicked(QPointF scenePos);
    void onSceneMouseMoved(QPointF scenePos);
    void onSceneGeometryChanged(QList<QRectF> rects);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What a re-layout reads and leaves behind; a scene change that leaves
    // it as the last pass left it (such as that pass's own edits) needs no
    // new pass.
    QVector<const void*> layoutPointers() const;
    QVector<qreal> layoutValues() const;
    void runRelayout();

    QVector<const void*> m_layoutPointers;
    QVector<qreal> m_layoutValues;
    bool m_layoutValid = false;
    // Scene rectangle set explicitly (by showEvent) and grown by hand since.
    bool m_sceneRectPinned = false;
    // Grid keys that got a dot in the running re-layout.
    QSet<QPair<int, int>> m_dottedKeys;
};

} // namespace PLCGraphical
