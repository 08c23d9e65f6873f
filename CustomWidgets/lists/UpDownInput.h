#pragma once

#include <QWidget>

// Two arrow buttons with press-and-hold auto-repeat. A click reports step 1;
// holding reports nothing for 300 ms, then every 100 ms a step growing to 10,
// and the last step once more on release. needSync follows 3 s after the last use.
class UpDownInput : public QWidget
{
    Q_OBJECT
public:
    explicit UpDownInput(QWidget* parent = nullptr);

    bool isPressed() const { return pressed; }
    void stopSyncTimer();

signals:
    void clickedUp(int value);
    void clickedDown(int value);
    void needSync();

protected slots:
    void pressedUp();
    void pressedDown();
    void releasedUpdown();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void press(bool up);
    void emitStep();
    static void stop(QObject* owner, int& timer);

    int syncTimer = -1;
    int delayTimer = -1;
    int repeatTimer = -1;
    int step = 1;
    bool upward = false;
    bool pressed = false;
};
