/*
 * Declares ladder elements that follow one pattern: public fields hold the state, and the
 * overrides read it afresh on each call. Assigning a field therefore shows at the next paint but
 * does not request one, so the caller has to call update().
 */
#pragma once

// The concrete ladder elements.

#include "PLCGraphical/LADElement.h"

namespace PLCGraphical {

// Fixed 60 by 40 box; its fields affect neither size nor ports.
class LADContactAdvanced : public LADElement
{
public:
    explicit LADContactAdvanced(int contactType);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    // Values 1 to 3 add a mark to the two bars; others add none.
    int contactType;
    // Serves as label, generated text and elementName() at once; starts as INPUT.
    QString variableName;
};

class LADCoilAdvanced : public LADElement
{
public:
    explicit LADCoilAdvanced(int coilType);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    // Values 1 to 5 add a mark to the symbol; others are accepted and drawn plain.
    int coilType;
    // Target of the generated assignment as well as the label; starts as OUTPUT.
    QString variableName;
};

// The one class here whose port lists are both empty.
class LADPowerRail : public LADElement
{
public:
    explicit LADPowerRail(int side);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    int side;          // 0 left (L+), 1 right (L-)
    // Also the item's bounding height, so Qt requires prepareGeometryChange() before it changes
    // while the rail is in a scene.
    double railHeight;
};

class LADParallelBranch : public LADElement
{
public:
    LADParallelBranch();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    // Each branch adds 20 to the bounding height: 2 gives 50, 3 gives 70.
    int branchCount;
};

class LADHorizontalLine : public LADElement
{
public:
    LADHorizontalLine();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    // Width of the bounds in local units; the line itself is drawn to the whole number below.
    double lineLength;
};

class LADVerticalLine : public LADElement
{
public:
    LADVerticalLine();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QString generateSTCode() const override;
    QStringList inputPorts() const override;
    QStringList outputPorts() const override;
    bool isValid() const override;
    QString elementName() const override;

    // Height of the bounds, where the horizontal line uses its length as the width.
    double lineLength;
};

} // namespace PLCGraphical
