/*
 * Checks the start-up steps around the main window: choosing a one-shot option, resolving the path
 * to open, registering resources and build stamps, and preparing name, locale and folder. The
 * sample project then goes through open, validate and save, and the heap helper runs against
 * blocks of known content. Registration and preparation change the whole process, so registration
 * is repeated freely while the preparation test puts name, locale and translations back. Saving
 * works on a copy in a ScopedWorkingFolder, which is compared with the shipped files.
 */
#include "WindowFixture.h"

#include <BuildStamp.h>
#include <HeapPrefill.h>
#include <FolderFiles.h>
#include <models/NotificationsListModel.h>
#include <models/TreeModelTemplates.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>

#include <clocale>
#include <cstdlib>
#include <vector>

namespace {

struct OptionCase
{
    QStringList arguments;
    const char* expected;
};

// Which one-shot option wins: the first of -generateDocs, -generateDocsGroup,
// -reg that is present, matched as a whole argument, case-sensitive.
const OptionCase kOneShotCases[] = {
    {{}, ""},
    {{"-open", "/tmp/p/configuration.qelcfg-yaml"}, ""},
    {{"-reg"}, "-reg"},
    {{"-reg", "-open", "/tmp/p/configuration.qelcfg-yaml"}, "-reg"},
    {{"-reg", "-generateDocs"}, "-generateDocs"},
    {{"-reg", "-generateDocsGroup"}, "-generateDocsGroup"},
    {{"-generateDocsGroup", "-generateDocs"}, "-generateDocs"},
    {{"-generateDocsGroup"}, "-generateDocsGroup"},
    {{"-GenerateDocs", "-REG", "--reg", "reg"}, ""},
    {{"-generateDocsGroupX", "-generateDoc", "-reg=1", " -reg"}, ""},
    {{"-open", "-reg"}, "-reg"},
    {{"-debugRedirect"}, ""},
};

// Gives "<missing>" when the file cannot be opened, so a lost file does not pass for an empty one
// in a byte comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString sampleProject()
{
    return QStringLiteral(SCADA_SAMPLE_PROJECT);
}

} // namespace

// Rank decides, not position: -reg before -generateDocs still gives -generateDocs. An option
// counts even where a value would stand, so "-open" followed by "-reg" gives -reg, while " -reg"
// with its leading blank matches nothing.
TEST(StartupOptions, OneShotOptionPrecedence)
{
    for (const OptionCase& c : kOneShotCases)
        EXPECT_EQ(oneShotOption(c.arguments), QString::fromLatin1(c.expected)) << c.arguments.join(' ').toStdString();
}

// A relative path after "-open" starts at the folder the program was
// started in; everything else passes unchanged.
TEST(StartupOptions, OpenPathStartsAtTheStartFolder)
{
    const QString start = QStringLiteral("/home/user/work");
    const struct
    {
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {{"-open", "p/configuration.qelcfg-yaml"}, {"-open", "/home/user/work/p/configuration.qelcfg-yaml"}},
        {{"-open", "../p/configuration.qelcfg-yaml"}, {"-open", "/home/user/p/configuration.qelcfg-yaml"}},
        {{"-debugRedirect", "-open", "/tmp/p/configuration.qelcfg-yaml"},
         {"-debugRedirect", "-open", "/tmp/p/configuration.qelcfg-yaml"}},
        {{"p/configuration.qelcfg-yaml"}, {"p/configuration.qelcfg-yaml"}},
        {{"-open"}, {"-open"}},
        {{"-open", ""}, {"-open", ""}},
        {{}, {}},
    };
    // Comparing the whole list shows that other arguments and their order survive. An "-open" with
    // no value or an empty one stays as it is and does not turn into the start folder.
    for (const auto& c : cases)
        EXPECT_EQ(openPathFromStartFolder(c.arguments, start), c.expected) << c.arguments.join(' ').toStdString();
}

TEST(StartupModules, ResourcesOfEveryLibraryAreRegistered)
{
    registerModules();
    registerModules(); // a second call adds nothing and breaks nothing
    const char* const paths[] = {
        ":/QEL_CFG/tables.yaml",
        ":/QEL_CFG/QEL-ZOD.qm",
        ":/QEL_CFG/docs/_protocol.html",
        ":/QEL_CFG/docs/bootstrap.min.css",
        ":/QEL_CFG/docs/glyphicons-halflings-white.png",
        ":/SCADA/QEL-MVC.qm",
        ":/SCADA/protocols/modbus_m.yaml",
        ":/SCADA/internal/plc.yaml",
        ":/CustomWidgets/CustomWidgets.qm",
        ":/CustomWidgets/Resources/UpArrow.png",
        // The icons of the window's actions and the program icon.
        ":/SCADA/Resources/icon2.png",
        ":/SCADA/Resources/new.png",
        ":/SCADA/Resources/folder_open.png",
        ":/SCADA/Resources/save.png",
        ":/SCADA/Resources/Mimetypes-zip-icon.png",
        ":/SCADA/Resources/snapshot-icon.png",
    };
    for (const char* path : paths) {
        QFile file(QString::fromLatin1(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.size() > 0) << path;
    }
}

TEST(StartupModules, OneBuildStampPerLibrary)
{
    registerModules();
    // A copy, so the second registration cannot change it; equal sizes afterwards mean that no
    // library entered its stamp twice.
    const std::vector<BuildStamp> before = buildStampList();
    registerModules();
    EXPECT_EQ(buildStampList().size(), before.size());
    // The program's nine libraries, each with a valid stamp of this build.
    ASSERT_GE(before.size(), 9u);
    const BuildStamp latest = latestBuildStamp();
    EXPECT_GE(latest.year, 2024);
    EXPECT_GE(latest.month, 1);
    EXPECT_LE(latest.month, 12);
}

TEST(StartupApplication, PreparesNameLocaleAndWorkingFolder)
{
    // Constructing this already makes the temporary folder current, which alone would satisfy the
    // folder check. The test therefore moves elsewhere first, and prepareApplication() has to find
    // the way back.
    ScopedWorkingFolder home;
    const QString elsewhere = QDir::tempPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    const QLocale previousLocale;
    const QString previousName = QCoreApplication::applicationName();

    // From here until the name is reset, results are only gathered. The checks follow once the
    // process-wide state is restored, so later tests do not inherit Russian texts or the changed
    // name.
    prepareApplication();
    const QString current = QDir::current().canonicalPath();
    const QString name = QCoreApplication::applicationName();
    // The transfer texts come from the remote-control library's module.
    const QString transferText = QCoreApplication::translate("AbstractTransfer", "Successful upload to %1");
    const QString editorText = QCoreApplication::translate("SearchWidgetPascal", "Replace All");
    const QLocale locale;
    const std::string decimalPoint = std::localeconv()->decimal_point;
    unloadTranslations();
    QLocale::setDefault(previousLocale);
    QCoreApplication::setApplicationName(previousName);

    EXPECT_EQ(current, QDir(home.path()).canonicalPath());
    EXPECT_EQ(workingFolder(), QFileInfo(home.path()).absoluteFilePath());
    // Translated after start-up, but the name stays the source text.
    EXPECT_EQ(name, QStringLiteral("Vozov odevizadezez"));
    EXPECT_EQ(locale.language(), QLocale::Russian);
    // Russian writes 1,5, but C functions such as strtod go by the C library's own locale; its
    // decimal point has to stay a dot for them to read 1.5 whole.
    EXPECT_EQ(decimalPoint, ".");
    EXPECT_EQ(transferText, QStringLiteral("Успешно загружено на %1"));
    EXPECT_EQ(editorText, QStringLiteral("Заменить все"));
}

// The shipped sample opens and saves back byte for byte, and validates
// without an error.
TEST(SampleProject, OpenAndSaveChangeNothing)
{
    registerModules();
    ScopedWorkingFolder home;
    const QStringList shipped = filesBelow(sampleProject());
    ASSERT_TRUE(shipped.contains(QStringLiteral("configuration.qelcfg-yaml")));
    const QString copy = home.copyProject(sampleProject());
    ASSERT_FALSE(copy.isEmpty());

    ConfigurationManager manager;
    QStringList errors;
    // Without a context object the lambda runs directly inside the emit, so messages are in the
    // list before openConfig() returns. The two scales run in opposite directions: message
    // severities of 3 and below count as errors here, notice levels of 3 and above count further
    // down.
    QObject::connect(&manager, &ConfigurationManager::Message, [&](const QString& text, const QString& extra, int severity) {
        if (severity <= 3)
            errors << text + QLatin1Char(' ') + extra;
    });
    ASSERT_TRUE(manager.openConfig(copy)) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    manager.validateModels(false, true);
    QStringList findings;
    for (const ValidationNotice& notice : manager.notifications()->notifications) {
        if (notice.level >= 3)
            findings << notice.node + QLatin1Char(' ') + notice.param + QStringLiteral(": ") + notice.text;
    }
    EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();

    ASSERT_TRUE(manager.saveConfig());
    ASSERT_TRUE(manager.templatesModel()->save());

    // The listing is compared as a whole, which reveals a file that saving added as well as one it
    // lost.
    EXPECT_EQ(filesBelow(copy), shipped);
    for (const QString& relative : shipped) {
        const QByteArray expected = readAll(sampleProject() + QLatin1Char('/') + relative);
        const QByteArray actual = readAll(copy + QLatin1Char('/') + relative);
        // Comparing inside EXPECT_TRUE keeps gtest from printing both contents; the message shows
        // at most the first 3000 bytes of the saved file.
        EXPECT_TRUE(actual == expected) << relative.toStdString() << " differs:\n" << actual.left(3000).toStdString();
    }
}

TEST(SampleProject, HoldsWhatTheSampleShows)
{
    const QByteArray project = readAll(sampleProject() + QStringLiteral("/configuration.qelcfg-yaml"));
    for (const char* part : {"plc: plc", "protocol: modbus_m", "device: relay", "protocol: IEC104_s",
                             "protocol: logicNode", "type: st", "plc: globalDeclarations", "protocol: channel",
                             "script_language: fbd", "libraries: [interlocks]", "ftpRegime: 3", "arch: x86_64"})
        EXPECT_TRUE(project.contains(part)) << part;
    EXPECT_TRUE(QFileInfo::exists(sampleProject() + QStringLiteral("/devices/modbus_m/relay.yaml")));
    EXPECT_TRUE(QFileInfo::exists(sampleProject() + QStringLiteral("/scripts/interlocks.yaml")));
}

// What the heap holds stays as written once the helper has filled the pages
// the heap grew by, fresh blocks read as zeros, and stopping twice is harmless.
TEST(StartupHeap, BlocksKeepTheirContentWhileTheHeapIsFilled)
{
    HeapPrefill prefill;
    // Written from its end down while the helper fills upwards: most of it
    // is written before the helper gets there.
    constexpr size_t largeSize = size_t(24) << 20;
    auto* large = static_cast<unsigned char*>(std::malloc(largeSize));
    ASSERT_NE(large, nullptr);
    // The condition compares before it decrements, so the unsigned index ends at 0 without
    // wrapping. Of 256 neighbouring bytes just one is 0 (at = 73 gives 512, stored as 0), so a
    // page cleared by the helper would be noticed.
    for (size_t at = largeSize; at-- > 0;)
        large[at] = static_cast<unsigned char>(at * 7 + 1);
    constexpr int blockCount = 3000;
    std::vector<unsigned char*> blocks;
    std::vector<size_t> sizes;
    size_t total = 0;
    for (int i = 0; i < blockCount; ++i) {
        // Small and mid-sized blocks, and some past glibc's usual mapping threshold.
        const size_t size = i % 97 == 0 ? 300000 + size_t(i) : 64 + size_t(i * 37 % 20000);
        auto* block = static_cast<unsigned char*>(std::calloc(size, 1));
        ASSERT_NE(block, nullptr);
        // calloc may skip clearing memory that is fresh from the system, so traces left by the
        // helper would show here. A step of 509 looks at eight or more bytes in each full
        // 4096-byte page.
        for (size_t at = 0; at < size; at += 509)
            ASSERT_EQ(block[at], 0) << "block " << i << " at " << at;
        for (size_t at = 0; at < size; ++at)
            block[at] = static_cast<unsigned char>(i + at);
        blocks.push_back(block);
        sizes.push_back(size);
        total += size;
    }
    EXPECT_GT(total, size_t(30) << 20);
    // Content is checked only once the fill is over; an earlier look could miss a page the helper
    // had yet to reach.
    prefill.waitForFill();
    // A plain if keeps gtest out of some 25 million comparisons, and FAIL leaves the test at the
    // first wrong byte.
    for (size_t at = 0; at < largeSize; ++at) {
        if (large[at] != static_cast<unsigned char>(at * 7 + 1))
            FAIL() << "large block changed at " << at;
    }
    for (int i = 0; i < blockCount; ++i) {
        for (size_t at = 0; at < sizes[i]; ++at) {
            if (blocks[i][at] != static_cast<unsigned char>(i + at))
                FAIL() << "block " << i << " changed at " << at;
        }
    }
    prefill.stop();
    prefill.stop();
    for (unsigned char* block : blocks)
        std::free(block);
    std::free(large);
}
