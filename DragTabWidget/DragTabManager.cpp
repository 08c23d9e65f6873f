/*
 * Keeps a list of windows and two parallel lists, pages and globalIndexes, in which the same
 * position means the same page. The window showing a page is not stored; it is found by searching
 * the stacks, so moving a tab between windows needs no change here. Windows are set up in one
 * place, which also joins their signals to the manager's own. Removing a page blanks its position,
 * while closeAllTabs() clears both lists and lets the numbering start from 0 again.
 */
#include "DragTabManager.h"

#include "DragTabBar.h"
#include "DragTabWidget.h"
#include "WindowFlags.h"

#include <QPushButton>
#include <QStackedLayout>

DragTabManager::DragTabManager(QWidget* parent)
    : QObject(parent)
{
    mainWidget = createWindow(parent);
    mainWidget->topLevel = false;
    // createWindow() has just applied the flags of a separate window, so they are set again for an
    // embedded widget.
    DragTabs::applyWindowFlags(mainWidget, DragTabs::windowFlagsFor(false, mainWidget->staysOnTop));
    mainWidget->closeWhenEmpty = false;
    connect(this, &DragTabManager::currentChanged, this, &DragTabManager::onIndexChange);
}

DragTabManager::~DragTabManager()
{
    // A torn-off window has no parent and can outlive the manager; with a null pointer its
    // destructor leaves the group's list alone.
    for (DragTabWidget* w : qAsConst(windows))
        w->manager = nullptr;
}

DragTabWidget* DragTabManager::createWindow(QWidget* parent)
{
    auto* w = new DragTabWidget(parent);
    windows.append(w);
    w->manager = this;
    // A later change to movable, addButtonVisible or tabsClosable does not reach the bar of a
    // window made earlier.
    w->tabBar->setMovable(movable);
    w->addButton->setVisible(addButtonVisible);
    w->staysOnTop = staysOnTop;
    DragTabs::applyWindowFlags(w, DragTabs::windowFlagsFor(w->topLevel, staysOnTop));
    w->tabBar->setTabsClosable(tabsClosable);
    connect(w, &DragTabWidget::currentChanged, this, &DragTabManager::currentChanged);
    connect(w, &DragTabWidget::addTabRequested, this, &DragTabManager::addTabRequestedTransform);
    connect(w, &DragTabWidget::tabCloseRequested, this, &DragTabManager::tabCloseRequested);
    connect(w, &DragTabWidget::propertiesRequested, this, &DragTabManager::propertiesRequested);
    if (eventFilterObject)
        w->installEventFilter(eventFilterObject);
    return w;
}

DragTabWidget* DragTabManager::widgetForIndex(int globalIndex) const
{
    if (globalIndex == -1)
        return mainWidget;
    if (globalIndex < 0)
        return nullptr;
    const int pos = globalIndexes.indexOf(globalIndex);
    QWidget* page = pos >= 0 && pos < pages.size() ? pages.at(pos).data() : nullptr;
    if (!page)
        return nullptr;
    for (DragTabWidget* w : windows) {
        if (w->stack->indexOf(page) >= 0)
            return w;
    }
    return nullptr;
}

void DragTabManager::setStaysOnTop(bool value)
{
    staysOnTop = value;
    for (DragTabWidget* w : qAsConst(windows)) {
        w->staysOnTop = value;
        DragTabs::applyWindowFlags(w, DragTabs::windowFlagsFor(w->topLevel, value));
    }
}

void DragTabManager::focusPage(int globalIndex)
{
    QWidget* target = focusWidgets.value(globalIndex, nullptr);
    if (target)
        target->setFocus();
}

void DragTabManager::setCurrentIndex(int index)
{
    if (mainWidget)
        mainWidget->setCurrentIndex(index, true);
    // Emitted even when no window shows the index or the page switch has already signalled it, so
    // receivers can see the same index twice.
    emit currentChanged(index);
}

void DragTabManager::onIndexChange(int index)
{
    if (index != currentIndex)
        previousIndex = currentIndex;
    currentIndex = index;
}

void DragTabManager::addTabRequestedTransform()
{
    // sender() is set while a signal is being delivered, so this has to be reached through the
    // connection.
    emit addTabRequested(qobject_cast<DragTabWidget*>(sender()));
}

void DragTabManager::removeTab(int globalIndex)
{
    DragTabWidget* w = widgetForIndex(globalIndex);
    if (!w)
        return;
    const int local = w->localIndex(globalIndex);
    if (local >= 0) {
        QWidget* page = w->stack->widget(local);
        w->tabBar->removeTab(local);
        w->stack->removeWidget(page);
        // Leaving the stack does not delete the page or change its parent, so it has to be hidden.
        page->hide();
        w->closeIfEmpty();
    }
    const int pos = globalIndexes.indexOf(globalIndex);
    if (pos >= 0) {
        globalIndexes[pos] = -1;
        if (pos < pages.size())
            pages[pos] = nullptr;
    }
}

void DragTabManager::closeAll()
{
    const QList<DragTabWidget*> group = windows;
    for (DragTabWidget* w : group) {
        // A destroyed window takes itself out of windows, so this check keeps the copy from giving
        // back a dangling pointer.
        if (w == mainWidget || !windows.contains(w))
            continue;
        w->closeExplicitly = true;
        w->close();
    }
}

void DragTabManager::closeAllTabs()
{
    const QList<DragTabWidget*> group = windows;
    for (DragTabWidget* w : group) {
        while (w->tabBar->count() > 0) {
            QWidget* page = w->stack->widget(0);
            w->tabBar->removeTab(0);
            if (page) {
                w->stack->removeWidget(page);
                page->hide();
            }
        }
        w->closeIfEmpty();
        // A window leaving the group may outlive the manager until its deferred delete.
        if (w != mainWidget)
            w->manager = nullptr;
    }
    windows.clear();
    if (mainWidget)
        windows.append(mainWidget);
    // Reset after the loop, since removing tabs fires signals that can set currentIndex.
    currentIndex = 0;
    previousIndex = -1;
    globalIndexes.clear();
    pages.clear();
}
