/*
 * Turns presses of two arrow buttons into step signals, driven by three timers. A press starts a
 * delay timer, whose expiry starts the repeat timer, and a release stops both and reports the
 * current step. A separate sync timer is restarted by each press and release, and the owner can
 * cancel it. An id of -1 means that a timer is not running.
 */
#include "UpDownInput.h"

#include "CustomWidgetsResources.h"

#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {
constexpr int syncDelayMs = 3000;
constexpr int repeatDelayMs = 300;
constexpr int repeatIntervalMs = 100;
constexpr int maxStep = 10;

QPushButton* arrowButton(const QString& icon, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(12, 7));
    return b;
}
}

UpDownInput::UpDownInput(QWidget* parent)
    : QWidget(parent)
{
    registerCustomWidgetsResources();
    setFixedSize(20, 30);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = arrowButton(QStringLiteral(":/CustomWidgets/Resources/UpArrow.png"), this);
    auto* down = arrowButton(QStringLiteral(":/CustomWidgets/Resources/DownArrow.png"), this);
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QPushButton::pressed, this, &UpDownInput::pressedUp);
    connect(down, &QPushButton::pressed, this, &UpDownInput::pressedDown);
    connect(up, &QPushButton::released, this, &UpDownInput::releasedUpdown);
    connect(down, &QPushButton::released, this, &UpDownInput::releasedUpdown);
}

void UpDownInput::stop(QObject* owner, int& timer)
{
    if (timer >= 0)
        owner->killTimer(timer);
    // The id is reset through the reference, so stopping twice is harmless.
    timer = -1;
}

void UpDownInput::stopSyncTimer()
{
    stop(this, syncTimer);
}

void UpDownInput::press(bool up)
{
    upward = up;
    pressed = true;
    step = 1;
    stop(this, syncTimer);
    syncTimer = startTimer(syncDelayMs);
    if (delayTimer < 0)
        delayTimer = startTimer(repeatDelayMs);
}

void UpDownInput::pressedUp()
{
    press(true);
}

void UpDownInput::pressedDown()
{
    press(false);
}

void UpDownInput::emitStep()
{
    if (upward)
        emit clickedUp(step);
    else
        emit clickedDown(step);
}

void UpDownInput::releasedUpdown()
{
    // Cleared before the step goes out, so handlers see isPressed() as false.
    pressed = false;
    stop(this, delayTimer);
    stop(this, repeatTimer);
    emitStep();
    stop(this, syncTimer);
    // Started after the step, so a handler calling stopSyncTimer does not cancel this new wait.
    syncTimer = startTimer(syncDelayMs);
}

void UpDownInput::timerEvent(QTimerEvent* e)
{
    const int id = e->timerId();
    if (id == delayTimer) {
        // Qt timers repeat until killed, so the delay has to be ended by hand.
        stop(this, delayTimer);
        stop(this, repeatTimer);
        repeatTimer = startTimer(repeatIntervalMs);
    } else if (id == repeatTimer) {
        // The first repeat reports 2, and the ninth, about 1200 ms after the press, reaches the
        // cap of 10.
        step = qMin(step + 1, maxStep);
        emitStep();
    } else if (id == syncTimer) {
        stop(this, syncTimer);
        emit needSync();
    } else {
        QWidget::timerEvent(e);
    }
}
