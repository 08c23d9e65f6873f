#pragma once

#include <QDoubleSpinBox>

// A double spin box that reports Right as rightPressed and Return/Enter as
// returnPressed, then handles the key as usual.
class CustomEventsDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit CustomEventsDoubleSpinBox(QWidget* parent = nullptr);

signals:
    void rightPressed();
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
