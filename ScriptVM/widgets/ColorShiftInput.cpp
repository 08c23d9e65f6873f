/*
 * Keeps three controls in step: two colour buttons and a spin box holding the XOR between them. A
 * change of the first colour or of the shift runs through followFirst to recompute the second
 * colour, while a change of the second colour recomputes the shift. Signal blockers keep these
 * updates from starting each other.
 */
#include "ColorShiftInput.h"

#include "ColorButton.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>

ColorShiftInput::ColorShiftInput(QWidget* parent)
    : QWidget(parent)
    , m_first(new ColorButton(this))
    , m_second(new ColorButton(this))
    , m_spin(new QSpinBox(this))
{
    // The signal's argument type by its typedef name, for queued connections.
    qRegisterMetaType<QRgb>("QRgb");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    m_spin->setSingleStep(10);
    m_first->setHideText(true);
    m_second->setHideText(true);
    layout->addWidget(m_spin);
    layout->addWidget(m_first);
    layout->addWidget(m_second);

    // Both buttons start white, so 30 (0x1e) makes the second colour #ffffe1.
    setShift(30);

    connect(m_first, &ColorButton::colorChanged, this, &ColorShiftInput::color1Changed);
    connect(m_second, &ColorButton::colorChanged, this, &ColorShiftInput::color2Changed);
    connect(m_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ColorShiftInput::spinChanged);
}

void ColorShiftInput::followFirst(const QColor& first)
{
    // The second button always emits (its text is hidden); its change is ours.
    const QSignalBlocker block(m_second);
    m_second->setColor(QColor(first.rgb() ^ QRgb(m_shift)));
}

void ColorShiftInput::setShift(int shift)
{
    // Stored first because followFirst reads m_shift.
    m_shift = shift;
    {
        const QSignalBlocker block(m_spin);
        m_spin->setValue(shift);
    }
    followFirst(m_first->color());
}

void ColorShiftInput::color1Changed(QColor color)
{
    followFirst(color);
}

void ColorShiftInput::color2Changed(QColor color)
{
    // XOR undoes itself: #ffffff and #ffff00 give 0x0000ff, a shift of 255. rgb() reports full
    // alpha on both sides, so the top byte cancels out.
    m_shift = int(color.rgb() ^ m_first->color().rgb());
    {
        // Unblocked, the new value would run spinChanged and emit shiftChanged twice.
        const QSignalBlocker block(m_spin);
        m_spin->setValue(m_shift);
    }
    emit shiftChanged(QRgb(m_shift));
}

void ColorShiftInput::spinChanged(int value)
{
    m_shift = value;
    followFirst(m_first->color());
    emit shiftChanged(QRgb(m_shift));
}
