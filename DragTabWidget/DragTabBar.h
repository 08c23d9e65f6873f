#pragma once

#include <QTabBar>

#include <memory>

class DragTabWidget;

// The tab bar of a DragTabWidget: recognises a drag out of the bar, shows a
// preview of the dragged tab beside the cursor and draws where a drop lands.
class DragTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit DragTabBar(QWidget* owner);
    ~DragTabBar() override;

    // The tab under the last press, -1 when none.
    int draggedTabIndex() const;
    // Where the drop marker is drawn; a null rectangle when there is none.
    QRect dropMarkerRect() const;

    QPoint pressPos;
    bool pressed = false;
    bool dragging = false;
    qint64 pressTime = 0;
    QWidget* dragPreview = nullptr;
    QTabBar* previewBar = nullptr;
    // -1 no drop, -2 after the last tab, else before that tab.
    int dropIndex = -1;

signals:
    void tabMoveRequested(int fromIndex, int toIndex, DragTabWidget* newTabs);
    void tabRemoveRequested(int index);
    void mouseReleased(int fromIndex, QPoint globalReleasePos);
    void mouseDragMove(QPoint globalReleasePos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void clearTabMarks();

    std::unique_ptr<QWidget> previewOwner;
    bool overrideCursorSet = false;
};
