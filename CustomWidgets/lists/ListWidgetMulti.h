#pragma once

#include <QListWidget>

// A list in which Space checks or unchecks every selected item at once.
class ListWidgetMulti : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidgetMulti(QWidget* parent = nullptr);

signals:
    void checkedChangedMulti();
    void selectionChangedMulti();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
