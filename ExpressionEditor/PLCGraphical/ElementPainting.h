#pragma once

#include <QRectF>

class QPainter;
class QStyleOptionGraphicsItem;

namespace PLCGraphical {

// Pens and the selection frame shared by the elements' paint functions.
void setLinePen(QPainter* painter);
void setTextPen(QPainter* painter);
void drawSelectionFrame(QPainter* painter, const QStyleOptionGraphicsItem* option, const QRectF& rect);

} // namespace PLCGraphical
