#pragma once

#include "PLCGraphical/PLCGraphicalElement.h"

#include <QVector>

namespace PLCGraphical {

// Function-block gate: AND, OR, NOT, XOR with 1..8 inputs, each invertible.
class FBDLogicGate : public PLCGraphicalElement
{
public:
    explicit FBDLogicGate(int gateType);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QPointF inputPortPos(int port) const override;
    int inputCount() const override;

    void setInputCount(int count);
    // Input-count menu action: also moves wires off inputs that went away.
    void applyInputCount(int count);
    void setInputInverted(int index, bool inverted);

    int gateType;   // 0 AND, 1 OR, 2 NOT, 3 XOR
    int numInputs;
    QVector<bool> invertedInputs;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
};

} // namespace PLCGraphical
