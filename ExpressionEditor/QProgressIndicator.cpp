/*
 * Paints a busy indicator: a ring of twelve rounded bars that fade from opaque to nearly
 * transparent. A timer advances the angle and requests a repaint, and the paint handler derives
 * the whole picture from that angle. A timer id of -1 means stopped, and starting, stopping,
 * changing the delay and painting all rely on it.
 */
#include "QProgressIndicator.h"

#include <QPainter>

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

QSize QProgressIndicator::sizeHint() const
{
    return QSize(20, 20);
}

int QProgressIndicator::heightForWidth(int w) const
{
    return w;
}

void QProgressIndicator::startAnimation()
{
    angle = 0;
    // A second start only rewinds the angle; another timer here would lose the first one's id, and
    // it could no longer be killed.
    if (timerId == -1)
        timerId = startTimer(delay, Qt::CoarseTimer);
}

void QProgressIndicator::stopAnimation()
{
    if (timerId != -1)
        killTimer(timerId);
    timerId = -1;
    update();
}

void QProgressIndicator::setAnimationDelay(int value)
{
    // A running timer keeps its interval, so it is replaced; the angle carries on.
    if (timerId != -1) {
        killTimer(timerId);
        delay = value;
        timerId = startTimer(delay, Qt::CoarseTimer);
        return;
    }
    delay = value;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(const QColor &value)
{
    indicatorColor = value;
    update();
}

void QProgressIndicator::timerEvent(QTimerEvent *)
{
    angle = (angle + 30) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!displayedWhenStopped && timerId == -1)
        return;

    // At 20 by 20: d is 19, the radii 9 and 3, so bars are 6 long and 2 wide.
    const int width = qMin(this->width(), this->height());
    const int d = width - 1;
    const int outerRadius = int(d * 0.5);
    const int innerRadius = int(d * 0.5 * 0.38);
    const int capsuleHeight = outerRadius - innerRadius;
    const int capsuleWidth = width > 32 ? int(capsuleHeight * 0.23) : int(capsuleHeight * 0.35);
    const int capsuleRadius = capsuleWidth / 2;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        QColor c = indicatorColor;
        c.setAlphaF(1.0 - (i / 12.0));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.save();
        p.translate(rect().center());
        p.rotate(angle - i * 30.0);
        p.drawRoundedRect(int(-capsuleWidth * 0.5), -outerRadius, capsuleWidth, capsuleHeight,
                          capsuleRadius, capsuleRadius, Qt::AbsoluteSize);
        p.restore();
    }
}
