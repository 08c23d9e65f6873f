/*
 * Builds the editor's widgets, connects scene and view signals to its slots, and takes the scene
 * down again. Scene and view must exist before the connections are made; from then on the view
 * delivers clicks and moves as scene points, and the scene reports selection and geometry changes.
 */
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PLCGraphical/CustomGraphicsView.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QToolBox>

namespace PLCGraphical {

PLCGraphicalEditor::PLCGraphicalEditor(PascalWrapper* pascalWrapper, QWidget* parent)
    : QWidget(parent)
    , pascalWrapper(pascalWrapper)
{
    // Queued connections and QSignalSpy handle arguments through the meta-type system, which needs
    // this argument type of QGraphicsScene::changed registered.
    qRegisterMetaType<QList<QRectF>>("QList<QRectF>");

    scene = new QGraphicsScene(this);

    view = new CustomGraphicsView(this);
    view->editor = this;
    view->setScene(scene);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view->setDragMode(QGraphicsView::RubberBandDrag);
    view->setAttribute(Qt::WA_MouseTracking);
    // Mouse events of a scroll area arrive at its viewport, so tracking there is what reports
    // moves with no button held.
    if (view->viewport())
        view->viewport()->setAttribute(Qt::WA_MouseTracking);
    qDebug() << "[GFX] mouseTracking enabled";

    toolBox = new QToolBox(this);

    applyPaletteColors();
    view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);

    rebuildToolBox();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBox, 0);
    layout->addWidget(view, 1);

    connect(scene, &QGraphicsScene::selectionChanged, this, &PLCGraphicalEditor::onElementSelectionChanged);
    connect(scene, &QGraphicsScene::changed, this, &PLCGraphicalEditor::onSceneGeometryChanged);
    connect(view, &CustomGraphicsView::sceneClicked, this, &PLCGraphicalEditor::onSceneClicked);
    connect(view, &CustomGraphicsView::doubleClicked, this, &PLCGraphicalEditor::doubleClicked);
    connect(view, &CustomGraphicsView::sceneMouseMoved, this, &PLCGraphicalEditor::onSceneMouseMoved);

    if (languageMode == 0)
        createPowerRails();
}

PLCGraphicalEditor::~PLCGraphicalEditor()
{
    // The scene would otherwise die among the children, after this class is
    // gone, and could still signal into it while clearing its items.
    if (scene) {
        scene->disconnect(this);
        delete scene;
        scene = nullptr;
    }
    // Deleting the scene also deleted the items in it, so these pointers are dropped without a
    // delete of their own.
    elements.clear();
    connections.clear();
    connectionStart = nullptr;
    tempPath = nullptr;
}

} // namespace PLCGraphical
