#pragma once

// The command strip of the sample project's controller "plc1", over a
// configuration manager of its own in a private working folder, with a
// recording debug window attached to the controller. The controller's
// remote folder is "controller/Configure/" of the working folder, so the
// sample's local-copy transfer (ftpRegime 3) stands for a controller.

#include "CommandWidget.h"
#include "ConfigurationDebugWidget.h"

#include "FolderFiles.h"
#include "PeerProcess.h"
#include "QtPrinters.h"
#include "ShippedManager.h"
#include "gui/ViewTestSupport.h"

#include <FtpProgressDialog.h>
#include <ProcessFlags.h>
#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Records the download's calls with the time since the recorder was made;
// the suspension runs its own pause and records when it ends.
class CommandStripDebugPanel : public ConfigurationDebugWidget
{
public:
    explicit CommandStripDebugPanel(QStringList* calls, const QElapsedTimer* clock) : m_calls(calls), m_clock(clock)
    {
        connect(this, &ConfigurationDebugWidget::configUpdateSuspended, this,
                [this] { suspendedAt = m_clock->elapsed(); });
    }
    void suspendForConfigUpdate() override
    {
        record(QStringLiteral("suspend"));
        ConfigurationDebugWidget::suspendForConfigUpdate();
    }
    void resumeAfterConfigUpdate() override { record(QStringLiteral("resume")); }
    QList<qint64> times;
    qint64 suspendedAt = -1;

private:
    void record(const QString& name)
    {
        m_calls->append(name);
        times.append(m_clock->elapsed());
    }
    QStringList* m_calls;
    const QElapsedTimer* m_clock;
};

// The progress dialog on screen, whoever owns it.
inline FtpProgressDialog* shownProgressDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<FtpProgressDialog*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Calls `shown` with the time and the dialog each time a progress dialog
// is shown, while it lives.
class ProgressShowWatch : public QObject
{
public:
    ProgressShowWatch(const QElapsedTimer& clock, std::function<void(qint64, FtpProgressDialog*)> shown)
        : m_clock(clock), m_shown(std::move(shown))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ProgressShowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<FtpProgressDialog*>(watched))
                m_shown(m_clock.elapsed(), dialog);
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    std::function<void(qint64, FtpProgressDialog*)> m_shown;
};

// The progress dialog's Close button when the dialog offers Close alone
// (the last target is through); null otherwise.
inline QPushButton* stripCloseOffered(FtpProgressDialog* dialog)
{
    if (!dialog || !dialog->isVisible())
        return nullptr;
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
    auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("stopButton"));
    return close && stop && close->isEnabled() && !stop->isEnabled() ? close : nullptr;
}

// The flags the window keeps; each test starts from their defaults.
struct CommandStripFlags
{
    CommandStripFlags() : exportState(ftpExportState), onlyLocal(ftpOnlyLocal), localNeedUpdate(ftpLocalNeedUpdate)
    {
        ftpExportState = true;
        ftpOnlyLocal = false;
        ftpLocalNeedUpdate = false;
    }
    ~CommandStripFlags()
    {
        ftpExportState = exportState;
        ftpOnlyLocal = onlyLocal;
        ftpLocalNeedUpdate = localNeedUpdate;
    }
    bool exportState;
    bool onlyLocal;
    bool localNeedUpdate;
};

class CommandStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        root = QFileInfo(work.path()).canonicalFilePath();
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/data")));
        data = std::make_unique<ScopedDataFolder>(root + QStringLiteral("/data"));
        ASSERT_TRUE(QDir::setCurrent(root));
        project = root + QStringLiteral("/project");
        QString failed;
        ASSERT_TRUE(copyTestFolder(QStringLiteral(SCADA_SOURCE_DIR "/samples/project"), project, &failed))
            << failed.toStdString();
        manager = std::make_unique<ConfigurationManager>();
        ASSERT_TRUE(manager->openConfig(project));
        clock.start();
        CommonTreeModel* model = manager->configurationModel();
        model->registerAttachedFactory(QStringLiteral("CommandWidget"), [this](ConfigurationItem* item) {
            auto* made = new CommandWidget(item, nullptr);
            made->configManager = manager.get();
            return static_cast<QObject*>(made);
        });
        model->registerAttachedFactory(QStringLiteral("ConfigurationDebugWidget"), [this](ConfigurationItem*) {
            debugPanel = new CommandStripDebugPanel(&debugCalls, &clock);
            return static_cast<QObject*>(debugPanel);
        });
        controller = manager->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"), QStringLiteral("/"));
        ASSERT_NE(controller, nullptr);
        // Their compiled modules need the script tool chain of the window.
        for (const char* id : {"n1", "n2"}) {
            ConfigurationItem* node = controller->findChild(QLatin1String(id));
            ASSERT_NE(node, nullptr) << id;
            node->setEnabled(false);
        }
        params = controller->paramsModel();
        ASSERT_NE(params, nullptr);
        remote = root + QStringLiteral("/controller/Configure/");
        ASSERT_TRUE(QDir().mkpath(remote));
        setParam("moxaupdPathUploadBin", root + QStringLiteral("/controller"));
        panel = controller->attached<CommandWidget>();
        ASSERT_NE(panel, nullptr);
        panel->readUploadParams();
    }

    void TearDown() override
    {
        manager.reset();
        QDir::setCurrent(previousFolder);
    }

    void setParam(const char* key, const QVariant& value)
    {
        params->setValue(QLatin1String(key), value);
        panel ? panel->readUploadParams() : void();
    }

    // Answers the download's mode box with the button of that text.
    static std::function<int(QDialog&)> chooseMode(const QString& button)
    {
        return [button](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button) {
                        b->click();
                        return 0;
                    }
            }
            return int(QDialog::Accepted);
        };
    }

    static QStringList boxTexts(const ScopedPrompts& prompts)
    {
        QStringList texts;
        for (const UserPrompts::Box& box : prompts.boxes)
            texts << box.text;
        return texts;
    }

    CommandStripFlags flags;
    QTemporaryDir work;
    QString root;
    QString previousFolder;
    std::unique_ptr<ScopedDataFolder> data;
    QString project;
    QString remote;
    QElapsedTimer clock;
    std::unique_ptr<ConfigurationManager> manager;
    ConfigurationItem* controller = nullptr;
    ParamsModel* params = nullptr;
    CommandWidget* panel = nullptr;
    CommandStripDebugPanel* debugPanel = nullptr;
    QStringList debugCalls;
};
