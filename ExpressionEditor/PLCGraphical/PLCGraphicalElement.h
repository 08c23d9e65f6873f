#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace PLCGraphical {

// Colour of element lines and texts: black on a light Base, light grey on a
// dark one (HSL lightness of the application palette's Base, read each call).
QColor lineColor();

// Abstract diagram element: fixed geometry in item coordinates, ports, a
// Structured Text fragment and a context menu.
class PLCGraphicalElement : public QGraphicsItem
{
public:
    // Values other than these four are placement requests only.
    enum ElementType : int
    {
        Contact = 0,
        Coil = 1,
        LogicGate = 5,
        LadderWiring = 14
    };

    explicit PLCGraphicalElement(int type);
    ~PLCGraphicalElement() override;

    virtual QString generateSTCode() const = 0;
    virtual QStringList inputPorts() const = 0;
    virtual QStringList outputPorts() const = 0;
    virtual bool isValid() const = 0;
    // Scene positions of the ports; the defaults ignore the index and use
    // the middle of the right (output) or left (input) edge.
    virtual QPointF outputPortPos(int port) const;
    virtual QPointF inputPortPos(int port) const;
    virtual int inputCount() const;
    virtual int outputCount() const;

    int elementType;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

    // "Удалить": through the editor of the scene's first view when there is
    // one, else this element alone is removed and deleted.
    void deleteFromMenu();
};

} // namespace PLCGraphical
