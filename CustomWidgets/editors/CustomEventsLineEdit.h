#pragma once

#include <QLineEdit>

// A line edit that reports the keys a table editor moves on with: Tab and
// Right at the end of the text as rightPressed, Return/Enter as returnPressed
// (whatever a validator thinks of the text), a double click as dblClick.
class CustomEventsLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CustomEventsLineEdit(QWidget* parent = nullptr);

    bool clearOnEscape = false;
    // Shown as a tooltip when a typed key left the text unchanged.
    QString invalidInputHint;

signals:
    void dblClick();
    void rightPressed();

protected:
    bool event(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
