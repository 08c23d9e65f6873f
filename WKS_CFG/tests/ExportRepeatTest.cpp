// Repeated exports of one workstation project: the channel-server set and
// Glimra.yaml keep their bytes across a second export, a save and reload of
// the project and a second update from the same main configuration. Also a
// picture of the TI tab after an update, written beside the test program.

#include "ArmWindowFixture.h"

#include "GlimraExport.h"
#include "MainTab.h"
#include "TableTab.h"

#include <FileInput.h>
#include <FolderInput.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>
#include <views/DeviceTableView.h>

#include <QCryptographicHash>
#include <QImage>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// File name -> SHA-256 of its bytes, for every file of the folder.
QMap<QString, QByteArray> folderHashes(const QString& folder)
{
    QMap<QString, QByteArray> hashes;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        hashes.insert(name, QCryptographicHash::hash(readBytes(folder + QLatin1Char('/') + name),
                                                     QCryptographicHash::Sha256).toHex());
    }
    return hashes;
}

class ExportRepeatTest : public ArmWindowTest
{
protected:
    void SetUp() override
    {
        ArmWindowTest::SetUp();
        boxAnswer = QMessageBox::Ok;
        for (const char* name : {"first", "second"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QLatin1String(name)));
    }

    // Both exports into the folder, then its hashes.
    QMap<QString, QByteArray> exportInto(const char* name)
    {
        const QString folder = path(QLatin1String(name));
        window->scadaFolderInput->setText(folder);
        EXPECT_TRUE(invoke("exportCfg"));
        const GlimraExportResult glimra =
            exportGlimraConfig(window->scadaFolderInput->path(), window->tables(), window->maxMessagesGlimra->value(),
                               window->maxMessagesPanvis->value(), *window->glimraConfig);
        EXPECT_EQ(glimra.status, GlimraExportStatus::Saved);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
        return folderHashes(folder);
    }

    void loadProject(const QString& file)
    {
        build();
        window->setConfigPath(file);
        window->loadCfg();
    }
};

TEST_F(ExportRepeatTest, ASecondExportAndAReloadedProjectGiveTheSameBytes)
{
    loadProject(armTestData(QStringLiteral("export/project.wkscfg-yaml")));
    ASSERT_EQ(window->mainTab->clients().size(), 4);
    const QMap<QString, QByteArray> first = exportInto("first");
    ASSERT_TRUE(first.contains(QStringLiteral("Glimra.yaml")));
    ASSERT_TRUE(first.contains(QStringLiteral("ts.ini")));
    ASSERT_GE(first.size(), 10);
    EXPECT_EQ(exportInto("first"), first);

    // Saved, read into a new window and exported elsewhere.
    fileAnswer = path(QStringLiteral("saved.wkscfg-yaml"));
    ASSERT_TRUE(invoke("saveCfgAs"));
    ASSERT_TRUE(QFileInfo::exists(fileAnswer));
    loadProject(fileAnswer);
    EXPECT_EQ(exportInto("second"), first);
}

TEST_F(ExportRepeatTest, ASecondUpdateKeepsTheExportedBytes)
{
    ASSERT_TRUE(copyRecursively(armTestData(QStringLiteral("update/main")), path(QStringLiteral("main"))));
    const QString config = path(QStringLiteral("main/configuration.qelcfg-yaml"));
    build();
    ASSERT_TRUE(invoke("updateFromPLCConfig", Q_ARG(QString, config)));
    ASSERT_TRUE(boxes.isEmpty());
    ASSERT_GT(window->tiTab->model->table.rowCount(), 0);
    DeviceTable& sections = window->sectionsTab->model->table;
    sections.insertRow(-1)->setValueByName(QStringLiteral("id"), QStringLiteral("S1"));
    const QMap<QString, QByteArray> first = exportInto("first");
    ASSERT_TRUE(first.contains(QStringLiteral("Glimra.yaml")));
    ASSERT_TRUE(first.contains(QStringLiteral("ti.ini")));

    ASSERT_TRUE(invoke("updateFromPLCConfig", Q_ARG(QString, config)));
    EXPECT_EQ(exportInto("second"), first);
}

// The TI tab as the user sees it after an update, as wks_ti_tab.png beside
// the test program.
TEST_F(ExportRepeatTest, TiTabPictureAfterAnUpdate)
{
    ASSERT_TRUE(copyRecursively(armTestData(QStringLiteral("update/main")), path(QStringLiteral("main"))));
    build();
    window->mainConfigInput->setText(path(QStringLiteral("main/configuration.qelcfg-yaml")));
    ASSERT_TRUE(invoke("updateFromPLCConfig"));
    ASSERT_TRUE(boxes.isEmpty());

    // The tab page that holds the TI table, wherever it is nested.
    for (QWidget* page = window->tiTab; page && page != window.get(); page = page->parentWidget()) {
        QWidget* stack = page->parentWidget();
        if (auto* tabs = qobject_cast<QTabWidget*>(stack ? stack->parentWidget() : nullptr))
            tabs->setCurrentWidget(page);
    }
    window->resize(1280, 720);
    window->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->tiTab->isVisible());
    const int rows = window->tiTab->model->table.rowCount();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(window->tiTab->view->model()->rowCount(), rows);
    // The first row is inside the visible part of the view.
    const QRect first = window->tiTab->view->visualRect(window->tiTab->view->model()->index(0, 0));
    EXPECT_TRUE(window->tiTab->view->viewport()->rect().intersects(first));

    const QImage picture = window->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/wks_ti_tab.png");
    QFile::remove(file);
    ASSERT_TRUE(picture.save(file, "PNG"));
    EXPECT_GT(QFileInfo(file).size(), 0);
}

} // namespace
