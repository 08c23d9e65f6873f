/*
 * Checks that the icons named in one list load from the Qt resource system as drawn 16 by 16 PNG
 * images. Each test calls initIconResources before it touches a path and builds its paths with
 * resourcePath. The first test looks at each icon through QImageReader, QPixmap and QIcon, and the
 * other two compare images with each other.
 */
#include "Resources/IconResources.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

#include <iterator>

namespace {

// The action icons the configuration, template and script tree views load.
const char* const kActionIcons[] = {
    "add-PLC.png",   "add-protocol.png", "add-interface.png", "add-device.png",
    "add-softPLC.png", "AddScript.png",  "add-global.png",    "add-channel.png",
    "Refresh-icon.png", "browse.png",    "Browse.png",        "Delete-icon.png",
};

QString resourcePath(const char* name)
{
    return QStringLiteral(":/SCADA/Resources/") + QLatin1String(name);
}

TEST(TreeIconResourcesTest, EveryActionIconLoadsAsSixteenPixelImage)
{
    initIconResources();
    for (const char* name : kActionIcons) {
        SCOPED_TRACE(name);
        const QString path = resourcePath(name);
        ASSERT_TRUE(QFile::exists(path));

        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_TRUE(image.hasAlphaChannel());

        // Something is drawn, and the background stays transparent somewhere.
        int opaque = 0;
        int clear = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                opaque += alpha == 255;
                clear += alpha == 0;
            }
        // Of 256 pixels, more than 16 must be fully opaque and at least one fully clear;
        // half-transparent edge pixels count for neither.
        EXPECT_GT(opaque, 16);
        EXPECT_GT(clear, 0);

        const QPixmap pixmap(path);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(16, 16));

        const QIcon icon(path);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
        EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    }
}

TEST(TreeIconResourcesTest, BrowseAliasIsTheSameImage)
{
    initIconResources();
    const QImage lower(resourcePath("browse.png"));
    const QImage upper(resourcePath("Browse.png"));
    // Checking one side is enough: if only the other failed to load, the comparison with a valid
    // image would fail.
    ASSERT_FALSE(lower.isNull());
    EXPECT_EQ(lower, upper);
}

TEST(TreeIconResourcesTest, AddIconsAreDistinct)
{
    initIconResources();
    // A copied file under a second name would give two actions one look.
    for (size_t i = 0; i < std::size(kActionIcons); ++i)
        for (size_t j = i + 1; j < std::size(kActionIcons); ++j) {
            const QString a = QLatin1String(kActionIcons[i]);
            const QString b = QLatin1String(kActionIcons[j]);
            // Only browse.png and Browse.png are equal without regard to case, and
            // BrowseAliasIsTheSameImage wants those to match. The 12 names give 66 pairs, so 65
            // are compared.
            if (a.compare(b, Qt::CaseInsensitive) == 0)
                continue;
            SCOPED_TRACE(qPrintable(a + QLatin1Char(' ') + b));
            EXPECT_NE(QImage(resourcePath(kActionIcons[i])), QImage(resourcePath(kActionIcons[j])));
        }
}

} // namespace
