#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class DragTabWidget;
class QToolBar;
class QWidget;

// The group of windows that show the tabs of one owner. Every page gets a
// global index that is never reused while the manager lives; a removed page
// keeps its place in pages/globalIndexes as null/-1.
class DragTabManager : public QObject
{
    Q_OBJECT
public:
    explicit DragTabManager(QWidget* parent = nullptr);
    ~DragTabManager() override;

    // -1 gives the main widget; else the widget showing that page, or null.
    DragTabWidget* widgetForIndex(int globalIndex) const;
    DragTabWidget* createWindow(QWidget* parent);
    void setStaysOnTop(bool value);
    void closeAllTabs();
    void focusPage(int globalIndex);

    int currentIndex = 0;
    int previousIndex = -1;
    QList<DragTabWidget*> windows;
    DragTabWidget* mainWidget = nullptr;
    QList<QPointer<QWidget>> pages;
    QList<int> globalIndexes;
    QMap<int, QWidget*> focusWidgets;
    bool tabsClosable = false;
    bool movable = true;
    bool addButtonVisible = false;
    bool staysOnTop = true;
    QObject* eventFilterObject = nullptr;

signals:
    void currentChanged(int index);
    void tabCloseRequested(int globalIndex, bool silent = false, bool useTabManager = true);
    void addTabRequested(DragTabWidget* widget);
    void logicIndexToolbar(QToolBar* widget, int logicIndex, int toolbarType);
    void propertiesRequested(int index);

public slots:
    void setCurrentIndex(int index);
    void closeAll();
    void removeTab(int globalIndex);

protected slots:
    void onIndexChange(int index);
    void addTabRequestedTransform();
};
