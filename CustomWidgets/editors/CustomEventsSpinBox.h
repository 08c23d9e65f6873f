#pragma once

#include <QSpinBox>

// A spin box that reports Right and Tab as rightPressed and Return/Enter as returnPressed.
class CustomEventsSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit CustomEventsSpinBox(QWidget* parent = nullptr);

signals:
    void rightPressed();
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
