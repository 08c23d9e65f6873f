#include "WindowFixture.h"

#include "ViewTestSupport.h"

#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The shipped sample once it exists, else the small test project.
QString screenshotProject()
{
    const QString sample = QStringLiteral(SCADA_SAMPLE_PROJECT);
    return QFile::exists(sample + QStringLiteral("/configuration.qelcfg-yaml")) ? sample : testProjectFolder();
}

ConfigurationItem* firstDevice(ConfigurationItem* item)
{
    if (!item)
        return nullptr;
    if (item->kind() == ConfigurationItem::Device)
        return item;
    for (ConfigurationItem* child : item->children()) {
        if (ConfigurationItem* device = firstDevice(child))
            return device;
    }
    return nullptr;
}

// Mean lightness of a sample of the pixels, 0 .. 255.
double meanLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    return count ? sum / count : 0;
}

using ScreenshotTest = WindowTest;

// Not a check of looks: it leaves PNGs of the window with a device selected
// in the build folder, light and dark, for a person to look at.
TEST_F(ScreenshotTest, SampleWithADeviceSelectedLightAndDark)
{
    ScopedPrompts prompts;
    MainWindowQEL& w = build();
    const QString folder = home->copyProject(screenshotProject());
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(w.configurationManager()->openConfig(folder));
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    ConfigurationItem* device = firstDevice(w.configurationManager()->configurationModel()->baseItem());
    ASSERT_NE(device, nullptr);
    w.configurationView()->expandAll();
    w.selectItemByPath(device->idPath());
    ASSERT_EQ(w.configurationView()->currentItem(), device);
    ASSERT_TRUE(w.itemTabs()->isVisible());

    // The theme reaches the whole application: later tests want it light.
    struct LightAgain
    {
        MainWindowQEL& window;
        ~LightAgain() { window.applyTheme(QStringLiteral("light")); }
    } lightAgain{w};

    const QString outputFolder = QStringLiteral(SCADA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(outputFolder));
    double lightness[2] = {};
    const char* themes[] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(themes[i]);
        w.applyTheme(QLatin1String(themes[i]));
        QApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), w.size() * w.devicePixelRatioF());
        const QString file = outputFolder + QStringLiteral("/qel-zod-%1.png").arg(QLatin1String(themes[i]));
        QFile::remove(file);
        ASSERT_TRUE(image.save(file, "PNG"));
        EXPECT_TRUE(QImage(file).size() == image.size());
        lightness[i] = meanLightness(image);
    }
    w.applyTheme(QStringLiteral("dark"));
    // Only a theme that changes the style can make the window darker.
    if (!qApp->styleSheet().isEmpty() || !w.styleSheet().isEmpty())
        EXPECT_LT(lightness[1], lightness[0]);
}

} // namespace
