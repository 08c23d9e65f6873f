/*
 * Draws and edits a logic gate whose numInputs and invertedInputs drive the pins, the port names
 * and the menu. Pins are spread evenly over the 60-unit height; paint() and inputPortPos() each
 * compute that spacing, so both must change together or port positions miss the drawn pins. The
 * context menu works through applyInputCount() and setInputInverted(), which update the state and
 * request the repaint.
 */
#include "PLCGraphical/FBDLogicGate.h"

#include "PLCGraphical/ElementPainting.h"
#include "PLCGraphical/PLCConnection.h"

#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace PLCGraphical {

namespace {

const int kNotGate = 2;
const int kMaxMenuInputs = 8;

} // namespace

// Only type 2 starts with one input; any other value starts with two.
FBDLogicGate::FBDLogicGate(int gateType)
    : PLCGraphicalElement(LogicGate)
    , gateType(gateType)
    , numInputs(gateType == kNotGate ? 1 : 2)
{
    invertedInputs.resize(numInputs);
    invertedInputs.fill(false);
}

QRectF FBDLogicGate::boundingRect() const
{
    return QRectF(0, 0, 80, 60);
}

void FBDLogicGate::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    setLinePen(painter);
    painter->setBrush(Qt::NoBrush);
    const QRectF body(5, 5, 60, 50);
    painter->drawRect(body);

    static const char* const kLabels[] = {"AND", "OR", "NOT", "XOR"};
    // An unknown type gets no label, which also keeps the index inside the table.
    if (gateType >= 0 && gateType <= 3) {
        setTextPen(painter);
        painter->drawText(body, Qt::AlignCenter, QString::fromLatin1(kLabels[gateType]));
        setLinePen(painter);
    }

    int n = numInputs;
    // Two inputs give a step of 20, so the pins sit at y = 20 and 40.
    double step = 60.0 / (n + 1);
    // Without a positive count one pin is drawn at y = 30, matching the minimum of one that
    // inputCount() reports.
    if (n < 1) {
        n = 1;
        step = 30.0;
    }
    for (int i = 1; i <= n; ++i) {
        const double y = i * step;
        painter->drawLine(QPointF(0, y), QPointF(10, y));
        if (i - 1 < invertedInputs.size() && invertedInputs.at(i - 1))
            painter->drawEllipse(QPointF(5, y), 3, 3);
    }
    painter->drawLine(QPointF(70, 30), QPointF(80, 30));
    drawSelectionFrame(painter, option, boundingRect());
}

QString FBDLogicGate::generateSTCode() const
{
    return QStringLiteral("gate_output");
}

QStringList FBDLogicGate::inputPorts() const
{
    QStringList names;
    const int n = std::max(numInputs, 1);
    for (int i = 1; i <= n; ++i)
        names << QStringLiteral("in%1").arg(i);
    return names;
}

QStringList FBDLogicGate::outputPorts() const
{
    return QStringList{QStringLiteral("output")};
}

bool FBDLogicGate::isValid() const
{
    return true;
}

// Out-of-range ports are clamped: with three inputs, port 7 becomes 2 and lands at y = 60 * 3 / 4
// = 45 before mapping to the scene.
QPointF FBDLogicGate::inputPortPos(int port) const
{
    const int n = inputCount();
    const int k = std::max(0, std::min(port, n - 1));
    return mapToScene(QPointF(0, 60.0 * (k + 1) / (n + 1)));
}

int FBDLogicGate::inputCount() const
{
    return std::max(numInputs, 1);
}

// Sets no upper limit; kMaxMenuInputs bounds only the menu. Shrinking discards the flags of the
// removed inputs, so growing again starts them uninverted.
void FBDLogicGate::setInputCount(int count)
{
    if (gateType == kNotGate || count < 1)
        count = 1;
    if (count == numInputs)
        return;
    numInputs = count;
    // QVector::resize fills the new flags with false.
    invertedInputs.resize(count);
    update();
}

// Going from four inputs to two moves wires on ports 2 and 3 to port 1, where several may then
// meet. Wires are found by scanning the scene, so a gate outside a scene changes only its count.
void FBDLogicGate::applyInputCount(int count)
{
    const int before = numInputs;
    setInputCount(gateType == kNotGate ? 1 : count);
    if (numInputs == before)
        return;
    QGraphicsScene* owner = scene();
    if (!owner)
        return;
    const int inputs = inputCount();
    const int lastPort = std::max(inputs - 1, 0);
    for (QGraphicsItem* item : owner->items()) {
        auto* wire = dynamic_cast<PLCConnection*>(item);
        if (wire && wire->toElement == this && wire->toPort >= std::max(inputs, 1))
            wire->toPort = lastPort;
    }
    owner->update();
}

void FBDLogicGate::setInputInverted(int index, bool inverted)
{
    if (index < 0)
        return;
    // The list may grow past numInputs here; paint() ignores the surplus flags.
    if (index >= invertedInputs.size())
        invertedInputs.resize(index + 1);
    invertedInputs[index] = inverted;
    update();
    if (QGraphicsScene* owner = scene())
        owner->update();
}

void FBDLogicGate::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;

    QMenu* countMenu = menu.addMenu(QStringLiteral("Число входов"));
    const int current = std::max(numInputs, 1);
    for (int k = 1; k <= kMaxMenuInputs; ++k) {
        QAction* action = countMenu->addAction(QString::number(k));
        action->setCheckable(true);
        action->setChecked(k == current);
        action->setEnabled(gateType != kNotGate || k == 1);
        QObject::connect(action, &QAction::triggered, [this, k] { applyInputCount(k); });
    }

    QMenu* invertMenu = menu.addMenu(QStringLiteral("Инверсия входов"));
    const int m = std::max(inputCount(), 1);
    // at(i) below needs a flag for each listed input.
    if (invertedInputs.size() < m)
        invertedInputs.resize(m);
    for (int i = 0; i < m; ++i) {
        QAction* action = invertMenu->addAction(QStringLiteral("Вход %1").arg(i + 1));
        action->setCheckable(true);
        action->setChecked(invertedInputs.at(i));
        // Connected after setChecked(), so showing the stored state does not call
        // setInputInverted().
        QObject::connect(action, &QAction::toggled, [this, i](bool on) { setInputInverted(i, on); });
    }

    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Удалить"));
    // The count and inversion handlers run inside exec(); only the delete entry is recognised by
    // the returned action.
    if (menu.exec(event->screenPos()) == remove)
        deleteFromMenu();
}

} // namespace PLCGraphical
