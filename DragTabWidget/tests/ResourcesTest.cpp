/*
 * Checks that the icon and the Russian translation can be loaded from the ":/DragTabWidget/"
 * resource paths, first directly and then through a widget built while the translator is
 * installed.
 */
#include "DragTabWidget.h"
#include "DragTabWidgetResources.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTranslator>

#include "DragTabBar.h"

TEST(DragTabWidgetResources, IconAndTranslationAreCompiledIn)
{
    registerDragTabWidgetResources();
    EXPECT_FALSE(QImage(QStringLiteral(":/DragTabWidget/plus.png")).isNull());

    QTranslator tr;
    // Fatal, since a translator that failed to load returns null strings for the lookups below.
    ASSERT_TRUE(tr.load(QStringLiteral(":/DragTabWidget/DragTabWidget.qm")));
    EXPECT_EQ(tr.translate("DragTabWidget", "Close all tabs?"), QString::fromUtf8("Закрыть все вкладки?"));
    EXPECT_EQ(tr.translate("DragTabWidget", "Tabs closing"), QString::fromUtf8("Закрытие вкладок"));

    // Installed before the widget exists, so text translated during its construction goes through
    // tr.
    QCoreApplication::installTranslator(&tr);
    DragTabWidget w;
    QStringList texts;
    for (QAction* a : w.tabBar->actions())
        texts << a->text();
    QCoreApplication::removeTranslator(&tr);
    // List equality also covers count and order: an extra or moved action fails here.
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Добавить вкладку..."), QString::fromUtf8("Свойства...")}));
    EXPECT_FALSE(w.addButton->icon().isNull());
}
