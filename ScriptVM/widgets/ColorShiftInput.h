#pragma once

#include <QColor>
#include <QWidget>

class ColorButton;
class QSpinBox;

// Two colours that differ by an XOR of their RGB values: the second colour is
// always the first XOR the shift. Editing the shift moves the second colour,
// choosing the second colour gives a new shift.
class ColorShiftInput : public QWidget
{
    Q_OBJECT

public:
    explicit ColorShiftInput(QWidget* parent = nullptr);

    int shift() const { return m_shift; }
    // Emits nothing.
    void setShift(int shift);

    ColorButton* firstButton() const { return m_first; }
    ColorButton* secondButton() const { return m_second; }

signals:
    void shiftChanged(QRgb shift);

public slots:
    void color1Changed(QColor color);
    void color2Changed(QColor color);
    void spinChanged(int value);

private:
    // Sets the second colour from the first and the shift without feeding
    // the change back as a new shift.
    void followFirst(const QColor& first);

    ColorButton* m_first = nullptr;
    ColorButton* m_second = nullptr;
    QSpinBox* m_spin = nullptr;
    int m_shift = 0;
};
