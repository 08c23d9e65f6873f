/*
 * Shows pages as two parallel sequences, the tabs of a bar and the widgets of a stack, whose local
 * indexes must agree. Global indexes are turned into a window and a local index through the
 * manager's lists. During a drag, moves mark the drop place in the group's windows, and the
 * release ends in moveTab() or removeTabToWindow(), which lift the page out with takePage() and
 * put it into a stack again. closeEvent() decides whether tabs return to the main widget, are
 * offered for closing or are deleted with the window.
 */
#include "DragTabWidget.h"

#include "DragTabBar.h"
#include "DragTabManager.h"
#include "WindowFlags.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The torn-off window is placed this far left of and above the cursor: with the cursor at (300,
// 450) it lands at (280, 445).
const QPoint tearOffOffset(20, 5);
constexpr int tearOffSize = 600;
}

DragTabWidget::DragTabWidget(QWidget* parent)
    : QMainWindow(parent)
{
    tabBar = new DragTabBar(this);
    addButton = new QPushButton(QIcon(QStringLiteral(":/DragTabWidget/plus.png")), QString(), this);
    addButton->setFixedHeight(23);
    addButton->hide();
    addButton->setStyleSheet(QStringLiteral(
        "QPushButton {border:1px solid #888;  background: #d6d6d6; margin-top: 2px;padding:0;}"
        "QPushButton:hover {background: #b5e2fa;}"));
    connect(addButton, &QPushButton::clicked, this, &DragTabWidget::addTabRequested);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(tabBar);
    topRow->addWidget(addButton);
    topRow->addStretch();

    auto* central = new QWidget(this);
    mainLayout = new QVBoxLayout(central);
    mainLayout->setSpacing(4);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    mainLayout->addLayout(topRow);
    stack = new QStackedLayout;
    mainLayout->addLayout(stack);
    setCentralWidget(central);
    setFocusPolicy(Qt::StrongFocus);

    connect(tabBar, &DragTabBar::tabMoveRequested, this, &DragTabWidget::moveTab);
    connect(tabBar, &DragTabBar::tabRemoveRequested, this, &DragTabWidget::removeTabToWindow);
    connect(tabBar, &QTabBar::tabMoved, this, &DragTabWidget::moveWidget);
    connect(tabBar, &QTabBar::tabCloseRequested, this, &DragTabWidget::tabCloseRequestedTransform);
    connect(tabBar, &QTabBar::currentChanged, stack, &QStackedLayout::setCurrentIndex);
    // A tab change runs from the bar to the stack and from there to trackCurrent(), which tells
    // the group.
    connect(stack, &QStackedLayout::currentChanged, this, &DragTabWidget::layoutCurrentChanged);
    connect(tabBar, &DragTabBar::mouseReleased, this, &DragTabWidget::mouseReleased);
    connect(tabBar, &DragTabBar::mouseDragMove, this, &DragTabWidget::mouseDrag);
    // Queued so that the resize runs from the event loop, after the code that moved the page has
    // finished.
    connect(this, &DragTabWidget::makeDelayedResize, this, &DragTabWidget::someResize, Qt::QueuedConnection);

    auto* addAction = new QAction(tr("Add tab..."), tabBar);
    auto* propertiesAction = new QAction(tr("Properties..."), tabBar);
    connect(addAction, &QAction::triggered, this, &DragTabWidget::addTabRequested);
    connect(propertiesAction, &QAction::triggered, this, &DragTabWidget::propertiesRequested1);
    tabBar->addAction(addAction);
    tabBar->addAction(propertiesAction);
}

DragTabWidget::~DragTabWidget()
{
    if (manager) {
        manager->windows.removeAll(this);
        if (manager->mainWidget == this)
            manager->mainWidget = nullptr;
    }
}

int DragTabWidget::globalIndex(int local) const
{
    // Negative values pass through unchanged, so -1 and -2 keep their meaning.
    if (local < 0)
        return local;
    if (local >= stack->count() || !manager)
        return -1;
    const int pos = manager->pages.indexOf(stack->widget(local));
    return pos >= 0 && pos < manager->globalIndexes.size() ? manager->globalIndexes.at(pos) : -1;
}

int DragTabWidget::localIndex(int global) const
{
    if (global < 0)
        return global;
    if (!manager)
        return -1;
    const int pos = manager->globalIndexes.indexOf(global);
    if (pos < 0 || pos >= manager->pages.size())
        return -1;
    QWidget* page = manager->pages.at(pos);
    return page ? stack->indexOf(page) : -1;
}

int DragTabWidget::maxGlobalIndex() const
{
    if (!manager || manager->globalIndexes.isEmpty())
        return -1;
    // Removed pages count as -1 here: {0, -1, 2} gives 2, and a list of nothing but removed pages
    // gives -1, so the next id is 0.
    return *std::max_element(manager->globalIndexes.cbegin(), manager->globalIndexes.cend());
}

void DragTabWidget::setTabEnabled(int global, bool enabled)
{
    DragTabWidget* w = manager ? manager->widgetForIndex(global) : nullptr;
    const int local = w ? w->localIndex(global) : -1;
    if (local >= 0)
        w->tabBar->setTabEnabled(local, enabled);
}

void DragTabWidget::setTabToolTip(int global, const QString& text)
{
    DragTabWidget* w = manager ? manager->widgetForIndex(global) : nullptr;
    const int local = w ? w->localIndex(global) : -1;
    if (local >= 0)
        w->tabBar->setTabToolTip(local, text);
}

void DragTabWidget::closeIfEmpty()
{
    if (tabBar->count() == 0 && closeWhenEmpty)
        close();
}

int DragTabWidget::addTab(QWidget* child, const QString& label, int id)
{
    return insertPage(child, QIcon(), label, id, true);
}

int DragTabWidget::addTab(QWidget* child, const QIcon& icon, const QString& label, int id)
{
    return insertPage(child, icon, label, id, false);
}

int DragTabWidget::insertPage(QWidget* child, const QIcon& icon, const QString& label, int id, bool checkUsedId)
{
    if (!child)
        return -1;
    // -2 adds a page outside the group's numbering: it gets a tab, but globalIndex() answers -1
    // for it.
    if (id != -2 && manager) {
        if (id == -1)
            id = maxGlobalIndex() + 1;
        // With 5 as the highest id in use, asking for 5 gives 6. The icon form of addTab() skips
        // this check, and lookups then find the first page with that id.
        if (checkUsedId && manager->globalIndexes.contains(id))
            id = maxGlobalIndex() + 1;
        // Registered before the page enters the stack: the first page becomes current as it is
        // added, and trackCurrent() then sees an index equal to currentIndex and sends no signal.
        manager->currentIndex = id;
        manager->globalIndexes.append(id);
        manager->pages.append(child);
    } else if (id == -1) {
        id = 0;
    }
    tabBar->addTab(icon, label);
    stack->addWidget(child);
    return id;
}

QWidget* DragTabWidget::takePage(int local, QIcon* icon, QString* text)
{
    if (local < 0 || local >= tabBar->count() || local >= stack->count())
        return nullptr;
    QWidget* page = stack->widget(local);
    *icon = tabBar->tabIcon(local);
    *text = tabBar->tabText(local);
    tabBar->removeTab(local);
    // The page stays a child of this window until another stack takes it. This window may be
    // closed in between, because its deletion waits for the event loop.
    stack->removeWidget(page);
    return page;
}

void DragTabWidget::moveTab(int fromIndex, int toIndex, DragTabWidget* dest)
{
    if (fromIndex < 0)
        return;
    QIcon icon;
    QString text;
    tabBar->dropIndex = -1;
    QWidget* page = takePage(fromIndex, &icon, &text);
    if (!page)
        return;
    DragTabWidget* target = dest ? dest : this;
    // A window that gets its own last tab back must not close on the way.
    if (target != this)
        closeIfEmpty();

    // Measured after the page was taken out: with a, b, c, moving 0 to 2 leaves b, c and inserts
    // at 2, giving b, c, a. The -2 of a drop on free bar space becomes an append here.
    if (toIndex < 0 || toIndex > target->tabBar->count())
        toIndex = target->tabBar->count();
    // insertTab() returns the place it used, and the stack takes the same one so that tabs and
    // pages agree.
    const int at = target->tabBar->insertTab(toIndex, icon, text);
    target->stack->insertWidget(at, page);
    target->tabBar->setCurrentIndex(at);
    target->stack->setCurrentIndex(at);

    emit currentChanged(globalIndex(tabBar->currentIndex()));
    update();
    target->update();
    closeIfEmpty();
}

void DragTabWidget::removeTabToWindow(int index)
{
    if (!manager || index < 0 || index >= tabBar->count())
        return;
    QIcon icon;
    QString text;
    QWidget* page = takePage(index, &icon, &text);
    if (!page)
        return;
    DragTabWidget* window = manager->createWindow(nullptr);
    closeIfEmpty();

    window->tabBar->addTab(icon, text);
    window->stack->addWidget(page);
    DragTabs::applyWindowFlags(window, DragTabs::windowFlagsFor(true, staysOnTop));
    window->resize(tearOffSize, tearOffSize);
    window->show();
    window->setWindowTitle(text);
    window->move(QCursor::pos() - tearOffOffset);

    emit window->makeDelayedResize();
    page->setFocus();
    closeIfEmpty();
}

void DragTabWidget::moveWidget(int fromIndex, int toIndex)
{
    QWidget* page = stack->widget(fromIndex);
    if (!page)
        return;
    // Taking the page out and putting it back can make other pages current for a moment, and
    // trackCurrent() would report them to the group.
    const QSignalBlocker block(stack);
    stack->removeWidget(page);
    stack->insertWidget(toIndex, page);
    stack->setCurrentIndex(tabBar->currentIndex());
}

// Takes a local index of this window, unlike setCurrentIndex(), which takes a global one and may
// switch a page in another window.
void DragTabWidget::setCurrentIndexInternal(int index)
{
    tabBar->setCurrentIndex(index);
    stack->setCurrentIndex(index);
}

void DragTabWidget::setCurrentIndex(int index, bool focus)
{
    DragTabWidget* w = manager ? manager->widgetForIndex(index) : nullptr;
    const int local = w ? w->localIndex(index) : -1;
    // -1 stops here too: the manager answers with the main widget, but there is no local index for
    // it.
    if (local < 0)
        return;
    w->tabBar->setCurrentIndex(local);
    w->stack->setCurrentIndex(local);
    if (!focus)
        return;
    w->show();
    w->activateWindow();
    w->raise();
    if (manager)
        manager->focusPage(index);
}

void DragTabWidget::trackCurrent(int local)
{
    if (!manager)
        return;
    const int g = globalIndex(local);
    if (g < 0 || g == manager->currentIndex)
        return;
    // Stored before the signal, so a nested call for the same page returns at the check above.
    manager->currentIndex = g;
    emit currentChanged(g);
    // A receiver may have deleted the manager, whose destructor clears this pointer.
    if (manager)
        manager->focusPage(g);
}

void DragTabWidget::layoutCurrentChanged(int index)
{
    trackCurrent(index);
}

void DragTabWidget::focusInEvent(QFocusEvent* event)
{
    trackCurrent(tabBar->currentIndex());
    QMainWindow::focusInEvent(event);
}

void DragTabWidget::mousePressEvent(QMouseEvent* event)
{
    trackCurrent(tabBar->currentIndex());
    QMainWindow::mousePressEvent(event);
}

void DragTabWidget::moveEvent(QMoveEvent* event)
{
    screenNumber = QGuiApplication::screens().indexOf(screen());
    QMainWindow::moveEvent(event);
}

int DragTabWidget::dropTargetAt(const QPoint& globalPos) const
{
    const QPoint p = tabBar->mapFromGlobal(globalPos);
    const int tab = tabBar->tabAt(p);
    if (tab >= 0)
        return tab;
    // The bar area reaches almost to the right edge of the widget.
    QRect area = tabBar->rect();
    // With a width of 600, x up to 590 counts as bar, even when the bar itself is narrower.
    area.setRight(area.left() + width() - 10);
    return area.contains(p) ? -2 : -1;
}

void DragTabWidget::mouseDrag(QPoint globalPos)
{
    if (!manager)
        return;
    // Windows not under the cursor get -1, which clears a mark left by the previous move.
    for (DragTabWidget* w : manager->windows) {
        w->tabBar->dropIndex = w->dropTargetAt(globalPos);
        w->tabBar->update();
        w->update();
    }
}

void DragTabWidget::mouseReleased(int fromIndex, QPoint globalPos)
{
    if (!manager)
        return;
    const QList<DragTabWidget*> group = manager->windows;
    // Windows are tried in the order they joined the group; where bar areas overlap, the first one
    // takes the tab.
    for (DragTabWidget* w : group) {
        const int target = w->dropTargetAt(globalPos);
        w->tabBar->dropIndex = -1;
        w->tabBar->update();
        w->update();
        if (target == -1)
            continue;
        moveTab(fromIndex, target, w);
        return;
    }
    // No bar was under the cursor. A drag that started on no tab has fromIndex -1, which this call
    // and moveTab() both ignore.
    removeTabToWindow(fromIndex);
}

void DragTabWidget::tabCloseRequestedTransform(int localIndex)
{
    emit tabCloseRequested(globalIndex(localIndex), false, true);
}

void DragTabWidget::propertiesRequested1()
{
    emit propertiesRequested(globalIndex(tabBar->currentIndex()));
}

void DragTabWidget::closeExplicit()
{
    closeExplicitly = true;
    close();
}

void DragTabWidget::someResizeShot()
{
    emit makeDelayedResize();
}

void DragTabWidget::someResize()
{
    // Growing by a pixel and back makes the layouts settle after a page moved in.
    const QSize s = size();
    resize(s.width() + 1, s.height());
    resize(s);
}

void DragTabWidget::closeEvent(QCloseEvent* event)
{
    const bool isMain = manager && manager->mainWidget == this;
    // The main widget is itself the place tabs return to, and a window without a manager has no
    // such place, so pages still inside are deleted with the window.
    if (isMain || !manager || tabBar->count() == 0) {
        event->accept();
        deleteLater();
        return;
    }

    DragTabWidget* home = manager->mainWidget;
    if (!manager->tabsClosable) {
        // Inserting at 0 reverses the tabs: x and y returning to a become y, x, a.
        while (tabBar->count() > 0 && home)
            moveTab(0, 0, home);
        event->accept();
        deleteLater();
        return;
    }

    if (!closeExplicitly) {
        const auto answer = QMessageBox::question(this, tr("Tabs closing"), tr("Close all tabs?"),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) {
            event->ignore();
            return;
        }
    }

    // The receiver removes each tab. A tab it leaves goes home instead of
    // being deleted with this window.
    while (tabBar->count() > 0) {
        const int before = tabBar->count();
        // Index 0 is asked for again after a removal, since the other tabs move down. If the count
        // does not fall, the tab was left in place, and without the check below the loop would not
        // end.
        emit tabCloseRequested(globalIndex(0), true, true);
        if (tabBar->count() >= before)
            break;
    }
    while (tabBar->count() > 0 && home && home != this)
        moveTab(0, -1, home);
    event->accept();
    deleteLater();
}
