/*
 * Checks that the icons and the Russian translation can be read from the program's built-in
 * resources after registerZavorevOviResources() has run.
 */
#include "ZavorevOviResources.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTranslator>

namespace {

TEST(ZavorevOviResourcesTest, IconsAndTranslationModuleAreCompiledIn)
{
    registerZavorevOviResources();
    for (const char* name : {"Package-icon.png", "Refresh-icon.png", "download-icon.png", "upload-icon.png"}) {
        SCOPED_TRACE(name);
        const QImage icon(QStringLiteral(":/ZavorevOvi/") + QLatin1String(name));
        // Stops here for an unreadable icon, as size and alpha of a null image would only add
        // noise.
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(32, 32));
        EXPECT_TRUE(icon.hasAlphaChannel());
    }

    // Loaded as the program loads its modules: ":/" + module + ".qm".
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/ZavorevOvi/ZavorevOvi.qm")));
    // "E-mail:" reads the same in both languages but still tests something: translate() gives a
    // null string for an unknown text, not the source.
    const struct
    {
        const char* source;
        const char* russian;
    } texts[] = {{"E-mail:", "E-mail:"}, {"password:", "Пароль:"}, {"Ok", "Ок"}, {"Cancel", "Отмена"}};
    for (const auto& text : texts)
        EXPECT_EQ(translator.translate("LoginWindow", text.source), QString::fromUtf8(text.russian)) << text.source;
}

} // namespace
