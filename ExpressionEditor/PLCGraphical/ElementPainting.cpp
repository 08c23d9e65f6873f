/*
 * Builds each pen on demand from lineColor() and a width of 2 for outlines or 1 for text; the
 * selection frame takes its colour from the application palette instead.
 */
#include "PLCGraphical/ElementPainting.h"

#include "PLCGraphical/PLCGraphicalElement.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionGraphicsItem>

namespace PLCGraphical {

namespace {

QPen elementPen(qreal width)
{
    return QPen(QBrush(lineColor(), Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

void setLinePen(QPainter* painter)
{
    painter->setPen(elementPen(2.0));
}

void setTextPen(QPainter* painter)
{
    painter->setPen(elementPen(1.0));
}

void drawSelectionFrame(QPainter* painter, const QStyleOptionGraphicsItem* option, const QRectF& rect)
{
    // A null option counts as not selected.
    if (!option || !(option->state & QStyle::State_Selected))
        return;
    QPen frame(QApplication::palette().color(QPalette::Highlight));
    frame.setStyle(Qt::DashLine);
    frame.setWidth(1);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    // Inset by one unit on each side, so a 60 by 40 rectangle gets a 58 by 38 frame.
    painter->drawRect(rect.adjusted(1, 1, -1, -1));
}

} // namespace PLCGraphical
