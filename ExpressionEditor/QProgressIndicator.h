/*
 * Holds the state of a busy indicator in plain members, with the timer id doubling as the running
 * flag. Delay, colour and visibility when stopped are also Qt properties, so setProperty() goes
 * through the same setters as direct calls.
 */
#pragma once

#include <QColor>
#include <QWidget>

// Spinning busy indicator: twelve fading capsules around the centre.
class QProgressIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay)
    Q_PROPERTY(bool displayedWhenStopped READ isDisplayedWhenStopped WRITE setDisplayedWhenStopped)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit QProgressIndicator(QWidget *parent = nullptr);

    int animationDelay() const { return delay; }
    bool isAnimated() const { return timerId != -1; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped; }
    // The reference points into the widget, so copy the colour if it must outlive it.
    const QColor &color() const { return indicatorColor; }
    int currentAngle() const { return angle; }

    QSize sizeHint() const override;
    int heightForWidth(int w) const override;

public slots:
    void startAnimation();
    void stopAnimation();
    void setAnimationDelay(int delay);
    void setDisplayedWhenStopped(bool state);
    void setColor(const QColor &color);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int angle = 0;
    // -1 means stopped, so a new indicator is not animated; isAnimated() takes any other value as
    // running.
    int timerId = -1;
    int delay = 40;
    bool displayedWhenStopped = false;
    QColor indicatorColor = Qt::black;
};
