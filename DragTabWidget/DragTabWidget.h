#pragma once

#include <QIcon>
#include <QMainWindow>

class DragTabBar;
class DragTabManager;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// One window of a tear-off tab group, or the group's embedded main widget:
// a tab bar, an add button and a stack of pages. Pages are addressed by the
// global index the group gave them, wherever they are shown.
class DragTabWidget : public QMainWindow
{
    Q_OBJECT
public:
    explicit DragTabWidget(QWidget* parent = nullptr);
    ~DragTabWidget() override;

    int globalIndex(int localIndex) const;
    int localIndex(int globalIndex) const;
    int maxGlobalIndex() const;
    void setTabEnabled(int globalIndex, bool enabled);
    void setTabToolTip(int globalIndex, const QString& text);

    // Closes the widget when its last tab is gone and closeWhenEmpty is set.
    void closeIfEmpty();

    DragTabManager* manager = nullptr;
    bool closeWhenEmpty = true;
    QStackedLayout* stack = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    DragTabBar* tabBar = nullptr;
    QPushButton* addButton = nullptr;
    bool staysOnTop = false;
    bool topLevel = true;
    bool closeExplicitly = false;
    int screenNumber = -1;

signals:
    void currentChanged(int index);
    void tabCloseRequested(int globalIndex, bool silent = false, bool useTabManager = true);
    void addTabRequested();
    void propertiesRequested(int index);
    void makeDelayedResize();

public slots:
    void setCurrentIndexInternal(int index);
    void setCurrentIndex(int index, bool focus = true);
    void moveWidget(int fromIndex, int toIndex);
    void removeTabToWindow(int index);
    void moveTab(int fromIndex, int toIndex, DragTabWidget* dest = nullptr);
    int addTab(QWidget* child, const QString& label, int id = -1);
    int addTab(QWidget* child, const QIcon& icon, const QString& label, int id = -1);
    void closeExplicit();
    void someResizeShot();
    void someResize();

protected slots:
    void layoutCurrentChanged(int index);
    void mouseReleased(int fromIndex, QPoint globalReleasePos);
    void mouseDrag(QPoint globalReleasePos);
    void tabCloseRequestedTransform(int localIndex);
    void propertiesRequested1();

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    int insertPage(QWidget* child, const QIcon& icon, const QString& label, int id, bool checkUsedId);
    // Takes tab and page at a local index out of this widget; null when there is none.
    QWidget* takePage(int localIndex, QIcon* icon, QString* text);
    void trackCurrent(int localIndex);
    // The tab at a global position over this widget's bar: a tab, -2 for the
    // empty bar area, -1 outside.
    int dropTargetAt(const QPoint& globalPos) const;
};
