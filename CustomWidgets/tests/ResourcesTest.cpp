/*
 * Checks that the images and the Russian translation compiled into the library can be opened under
 * the :/CustomWidgets prefix once registerCustomWidgetsResources() has run. One test opens the
 * files themselves, another loads the translation and follows it into a live CustomLogWidget, and
 * the last shows that load() reports a missing module, so a successful load means something.
 */
#include "CustomLogWidget.h"
#include "CustomWidgetsResources.h"
#include "MultiInput.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

TEST(CustomWidgetsResources, IconsAndTranslationAreCompiledIn)
{
    registerCustomWidgetsResources();
    registerCustomWidgetsResources(); // a second registration keeps one copy
    for (const char* path : {":/CustomWidgets/Resources/UpArrow.png", ":/CustomWidgets/Resources/DownArrow.png"}) {
        QImage icon(QString::fromLatin1(path));
        EXPECT_FALSE(icon.isNull()) << path;
        EXPECT_EQ(icon.size(), QSize(12, 7)) << path;
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/CustomWidgets/CustomWidgets.qm")));

    // the module carries no language, so any locale finds it
    const QLocale saved;
    // The default locale is global to the process, so the old one is put back below for the tests
    // that follow.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/CustomWidgets/CustomWidgets.qm")));
    QLocale::setDefault(saved);
}

TEST(CustomWidgetsResources, TranslationGivesTheRussianTexts)
{
    registerCustomWidgetsResources();
    QTranslator tr;
    // Stops here on failure, as every lookup below would fail for the same reason.
    ASSERT_TRUE(tr.load(QStringLiteral(":/CustomWidgets/CustomWidgets.qm")));
    struct Case {
        const char* context;
        const char* source;
        const char* russian;
    };
    const Case cases[] = {
        {"CustomLogWidget", "Show extra info", "Показать доп. информацию"},
        {"CustomLogWidget", "Copy info", "Скопировать информацию"},
        {"CustomLogWidget", "Extra info", "Дополнительная информация"},
        {"FileInput", "Select file", "Выбор файла"},
        {"FolderInput", "Open Directory", "Открыть директорию"},
        {"MultiInput", "Ok", "Ок"},
        {"MultiInput", "Cancel", "Отмена"},
        {"MultiInputString", "Ok", "Ок"},
        {"MultiInputString", "Cancel", "Отмена"},
    };
    // translate() gives a null string for an unknown context and source pair, so a missing entry
    // fails the comparison too.
    for (const Case& c : cases)
        EXPECT_EQ(tr.translate(c.context, c.source), QString::fromUtf8(c.russian)) << c.context << " " << c.source;

    // installed, it reaches the widgets
    QCoreApplication::installTranslator(&tr);
    // Built after the translator is installed, because the constructor calls tr() once and the
    // actions keep that text.
    CustomLogWidget log;
    QStringList texts;
    for (QAction* a : log.actions())
        texts << a->text();
    // Taken out again so that widgets built later get their source texts.
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Показать доп. информацию"), QString::fromUtf8("Скопировать информацию")}));
}

TEST(CustomWidgetsResources, AMissingModuleDoesNotLoad)
{
    QTranslator tr;
    EXPECT_FALSE(tr.load(QStringLiteral(":/CustomWidgets/NoSuchModule.qm")));
}
