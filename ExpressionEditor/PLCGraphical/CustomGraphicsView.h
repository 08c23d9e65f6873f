#pragma once

#include <QGraphicsView>
#include <QPointF>

namespace PLCGraphical {

class PLCGraphicalEditor;

// Reports presses, double clicks and moves as scene points before the scene
// handles them, and carries a pointer back to its editor.
class CustomGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CustomGraphicsView(QWidget* parent = nullptr);

    PLCGraphicalEditor* editor = nullptr; // not owned

signals:
    void doubleClicked();
    void sceneClicked(QPointF scenePos);
    void sceneMouseMoved(QPointF scenePos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace PLCGraphical
