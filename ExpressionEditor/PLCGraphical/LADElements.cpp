/*
 * Implements the ladder symbols: each class sets its bounds in local coordinates, paints inside
 * them and returns its port names and Structured Text. Contacts and coils use variableName for the
 * label, the code and the element name. The rail, branch and lines derive size and drawing from a
 * height, count or length, so their boundingRect() and paint() must stay in step. The rail has no
 * ports, while the others share the same input and output lists.
 */
#include "PLCGraphical/LADElements.h"

#include "PLCGraphical/ElementPainting.h"

#include <QPainter>

namespace PLCGraphical {

namespace {

// Returned by value from many methods; Qt's implicit sharing makes that a reference count change
// instead of a deep copy.
const QStringList kInput{QStringLiteral("input")};
const QStringList kOutput{QStringLiteral("output")};

// The casts drop the fraction, so a length of 60.9 is drawn as 60.
void drawWholeLine(QPainter* painter, double x1, double y1, double x2, double y2)
{
    painter->drawLine(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2));
}

// setFlags() replaces the whole flag set, so a flag set earlier by a base constructor and not
// listed here is cleared.
void setMovableFlags(QGraphicsItem* item)
{
    item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable);
    item->setAcceptHoverEvents(true);
}

} // namespace

// --- contact ---------------------------------------------------------------

LADContactAdvanced::LADContactAdvanced(int contactType)
    : LADElement(Contact)
    , contactType(contactType)
    , variableName(QStringLiteral("INPUT"))
{
}

QRectF LADContactAdvanced::boundingRect() const
{
    return QRectF(0, 0, 60, 40);
}

void LADContactAdvanced::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    drawWholeLine(painter, 10, 5, 10, 35);
    drawWholeLine(painter, 50, 5, 50, 35);
    // Type 1 adds a diagonal across the gap, type 2 an arrow from the left bar with its tip at x =
    // 20, and type 3 one from the right bar with its tip at x = 40. Any other value leaves the
    // bare pair of bars.
    switch (contactType) {
    case 1:
        drawWholeLine(painter, 12, 5, 48, 35);
        break;
    case 2:
        drawWholeLine(painter, 10, 20, 20, 20);
        drawWholeLine(painter, 18, 15, 20, 20);
        drawWholeLine(painter, 18, 25, 20, 20);
        break;
    case 3:
        drawWholeLine(painter, 40, 20, 50, 20);
        drawWholeLine(painter, 42, 15, 40, 20);
        drawWholeLine(painter, 42, 25, 40, 20);
        break;
    default:
        break;
    }
    setTextPen(painter);
    painter->drawText(boundingRect(), Qt::AlignCenter, variableName);
    drawSelectionFrame(painter, option, boundingRect());
}

QString LADContactAdvanced::generateSTCode() const
{
    return variableName;
}

QStringList LADContactAdvanced::inputPorts() const
{
    return kInput;
}

QStringList LADContactAdvanced::outputPorts() const
{
    return kOutput;
}

bool LADContactAdvanced::isValid() const
{
    return true;
}

QString LADContactAdvanced::elementName() const
{
    return variableName;
}

// --- coil ------------------------------------------------------------------

LADCoilAdvanced::LADCoilAdvanced(int coilType)
    : LADElement(Coil)
    , coilType(coilType)
    , variableName(QStringLiteral("OUTPUT"))
{
}

QRectF LADCoilAdvanced::boundingRect() const
{
    return QRectF(0, 0, 60, 40);
}

void LADCoilAdvanced::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    const QRectF arcs(10, 5, 40, 30);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // halves run from 45 to 225 and from 225 to 405 degrees, so together they close the ellipse.
    painter->drawArc(arcs, 45 * 16, 180 * 16);
    painter->drawArc(arcs, 225 * 16, 180 * 16);
    static const char* const kLetters[] = {"S", "R", "+", "-"};
    if (coilType == 1) {
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(QPointF(30, 20), 5, 5);
    } else if (coilType >= 2 && coilType <= 5) {
        // Subtracting 2 maps types 2, 3, 4 and 5 to S, R, + and -; the range check keeps the index
        // inside the table.
        painter->drawText(QRectF(2, 2, 24, 14), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::fromLatin1(kLetters[coilType - 2]));
    }
    setTextPen(painter);
    painter->drawText(boundingRect(), Qt::AlignCenter, variableName);
    drawSelectionFrame(painter, option, boundingRect());
}

QString LADCoilAdvanced::generateSTCode() const
{
    // With the default name this gives "OUTPUT := POWER_FLOW;", a whole statement, whereas a
    // contact gives a bare operand.
    return variableName + QStringLiteral(" := POWER_FLOW;");
}

QStringList LADCoilAdvanced::inputPorts() const
{
    return kInput;
}

QStringList LADCoilAdvanced::outputPorts() const
{
    return kOutput;
}

bool LADCoilAdvanced::isValid() const
{
    return true;
}

QString LADCoilAdvanced::elementName() const
{
    return variableName;
}

// --- power rail ------------------------------------------------------------

LADPowerRail::LADPowerRail(int side)
    : LADElement(LadderWiring)
    , side(side)
    , railHeight(400.0)
{
}

QRectF LADPowerRail::boundingRect() const
{
    // The width is twice the x = 10 at which paint() draws the rail, which keeps the line centred.
    return QRectF(0, 0, 20, railHeight);
}

void LADPowerRail::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    painter->drawLine(QPointF(10, 0), QPointF(10, railHeight));
    drawSelectionFrame(painter, option, boundingRect());
}

QString LADPowerRail::generateSTCode() const
{
    // Empty, unlike the comment text that the branch and line elements return.
    return QString();
}

QStringList LADPowerRail::inputPorts() const
{
    return QStringList();
}

QStringList LADPowerRail::outputPorts() const
{
    return QStringList();
}

bool LADPowerRail::isValid() const
{
    return true;
}

QString LADPowerRail::elementName() const
{
    // Any side other than 0 is named L-.
    return side == 0 ? QStringLiteral("L+") : QStringLiteral("L-");
}

// --- parallel branch -------------------------------------------------------

LADParallelBranch::LADParallelBranch()
    : LADElement(LadderWiring)
    , branchCount(2)
{
    setMovableFlags(this);
}

QRectF LADParallelBranch::boundingRect() const
{
    return QRectF(0, 0, 60, branchCount * 20 + 10);
}

void LADParallelBranch::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    for (int i = 0; i < branchCount; ++i)
        drawWholeLine(painter, 0, 15 + 20 * i, 60, 15 + 20 * i);
    // The uprights end at h - 15, exactly the y of the last branch: with two branches h is 50 and
    // both are 35, with three they are 70 and 55. A change to the 20-unit pitch needs the same
    // change in boundingRect().
    const double h = boundingRect().height();
    drawWholeLine(painter, 0, 15, 0, h - 15);
    drawWholeLine(painter, 60, 15, 60, h - 15);
}

QString LADParallelBranch::generateSTCode() const
{
    return QStringLiteral("// Parallel branch with %1 branches").arg(branchCount);
}

QStringList LADParallelBranch::inputPorts() const
{
    return kInput;
}

QStringList LADParallelBranch::outputPorts() const
{
    return kOutput;
}

bool LADParallelBranch::isValid() const
{
    return true;
}

QString LADParallelBranch::elementName() const
{
    // The name follows the count: BRANCH_2 for the default.
    return QStringLiteral("BRANCH_%1").arg(branchCount);
}

// --- horizontal line -------------------------------------------------------

LADHorizontalLine::LADHorizontalLine()
    : LADElement(LadderWiring)
    , lineLength(60.0)
{
    setMovableFlags(this);
}

QRectF LADHorizontalLine::boundingRect() const
{
    // The height of 30 centres the line that paint() draws at y = 15.
    return QRectF(0, 0, lineLength, 30);
}

void LADHorizontalLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    drawWholeLine(painter, 0, 15, lineLength, 15);
}

QString LADHorizontalLine::generateSTCode() const
{
    return QStringLiteral("// Horizontal connection line");
}

QStringList LADHorizontalLine::inputPorts() const
{
    return kInput;
}

QStringList LADHorizontalLine::outputPorts() const
{
    return kOutput;
}

bool LADHorizontalLine::isValid() const
{
    return true;
}

QString LADHorizontalLine::elementName() const
{
    return QStringLiteral("H_LINE");
}

// --- vertical line ---------------------------------------------------------

LADVerticalLine::LADVerticalLine()
    : LADElement(LadderWiring)
    , lineLength(30.0)
{
    setMovableFlags(this);
}

QRectF LADVerticalLine::boundingRect() const
{
    // The length runs downwards here, while the fixed width of 60 centres the line at x = 30.
    return QRectF(0, 0, 60, lineLength);
}

void LADVerticalLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    drawWholeLine(painter, 30, 0, 30, lineLength);
}

QString LADVerticalLine::generateSTCode() const
{
    return QStringLiteral("// Vertical connection line");
}

QStringList LADVerticalLine::inputPorts() const
{
    return kInput;
}

QStringList LADVerticalLine::outputPorts() const
{
    return kOutput;
}

bool LADVerticalLine::isValid() const
{
    return true;
}

QString LADVerticalLine::elementName() const
{
    return QStringLiteral("V_LINE");
}

} // namespace PLCGraphical
