#include "DragTabBar.h"
#include "DragTabManager.h"
#include "DragTabWidget.h"
#include "DragTabWidgetResources.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// The embedded main widget beside a torn-off window, saved as a PNG in the
// build folder so a person can look at it.
TEST(DragTabGallery, RendersMainWidgetAndTornOffWindow)
{
    registerDragTabWidgetResources();
    QWidget owner;
    auto* manager = new DragTabManager(&owner);
    manager->setStaysOnTop(false);
    manager->tabsClosable = true;
    manager->addButtonVisible = true;
    // the main widget was made before the options were set
    DragTabWidget* main = manager->widgetForIndex(-1);
    main->tabBar->setTabsClosable(true);
    main->addButton->show();
    auto* layout = new QVBoxLayout(&owner);
    layout->addWidget(main);
    for (const QString& name : {QStringLiteral("Tags"), QStringLiteral("Messages"), QStringLiteral("Diagnostics"),
             QStringLiteral("Protocols")}) {
        auto* page = new QLabel(QStringLiteral("Page: ") + name);
        page->setAlignment(Qt::AlignCenter);
        main->addTab(page, name);
    }
    owner.resize(460, 260);
    ASSERT_TRUE(WidgetTest::showAndWait(&owner));

    main->removeTabToWindow(3);
    DragTabWidget* torn = manager->windows.last();
    torn->resize(300, 260);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(torn));
    main->tabBar->dropIndex = 1; // the marker a drag would show
    main->tabBar->update();
    QTest::qWait(50);

    const QImage left = owner.grab().toImage();
    const QImage right = torn->grab().toImage();
    QImage shot(left.width() + right.width() + 10, qMax(left.height(), right.height()), QImage::Format_RGB32);
    shot.fill(Qt::darkGray);
    {
        QPainter p(&shot);
        p.drawImage(0, 0, left);
        p.drawImage(left.width() + 10, 0, right);
    }
    const QString path = QStringLiteral(DRAGTAB_GALLERY_PNG);
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 2000);

    manager->closeAllTabs();
    WidgetTest::processDeferredDeletes();
}
