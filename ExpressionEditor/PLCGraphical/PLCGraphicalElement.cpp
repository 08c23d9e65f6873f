#include "PLCGraphical/PLCGraphicalElement.h"

#include "PLCGraphical/CustomGraphicsView.h"
#include "PLCGraphical/PLCGraphicalEditor.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QMenu>
#include <QPalette>

namespace PLCGraphical {

QColor lineColor()
{
    const QColor base = QApplication::palette().color(QPalette::Base);
    if (base.lightness() >= 128)
        return QColor(Qt::black);
    return QColor(200, 200, 200, 255);
}

PLCGraphicalElement::PLCGraphicalElement(int type)
    : elementType(type)
{
}

PLCGraphicalElement::~PLCGraphicalElement() = default;

QPointF PLCGraphicalElement::outputPortPos(int) const
{
    const QRectF r = boundingRect();
    return mapToScene(QPointF(r.right(), r.top() + r.height() / 2.0));
}

QPointF PLCGraphicalElement::inputPortPos(int) const
{
    const QRectF r = boundingRect();
    return mapToScene(QPointF(r.left(), r.top() + r.height() / 2.0));
}

int PLCGraphicalElement::inputCount() const
{
    return 1;
}

int PLCGraphicalElement::outputCount() const
{
    return 1;
}

void PLCGraphicalElement::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    QAction* remove = menu.addAction(QStringLiteral("Удалить"));
    if (menu.exec(event->screenPos()) == remove)
        deleteFromMenu();
}

void PLCGraphicalElement::deleteFromMenu()
{
    // The editor deletes the selection; an element made without the
    // selectable flag (the default power rails) would otherwise stay while
    // the rest of the selection went.
    setFlag(ItemIsSelectable, true);
    setSelected(true);
    QGraphicsScene* owner = scene();
    if (owner && !owner->views().isEmpty()) {
        auto* view = qobject_cast<CustomGraphicsView*>(owner->views().first());
        if (view && view->editor) {
            // The editor deletes this element together with the rest of the selection.
            view->editor->deleteSelectedElements();
            return;
        }
    }
    if (owner)
        owner->removeItem(this);
    delete this;
}

} // namespace PLCGraphical
