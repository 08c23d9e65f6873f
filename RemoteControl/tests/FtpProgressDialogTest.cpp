#include "AbstractTransfer.h"
#include "FtpProgressDialog.h"
#include "RemoteControlResources.h"
#include <ProcessFlags.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

namespace {

// A transfer whose signals the test fires by hand.
class ScriptedTransfer : public AbstractTransfer
{
public:
    void abort() override { ++aborts; }
    int aborts = 0;
};

class FtpProgressDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { ftpLogsEnabled = false; }
    void TearDown() override { ftpLogsEnabled = false; }

    template <typename T>
    T* child(const char* name)
    {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* closeButton() { return child<QPushButton>("closeButton"); }
    QPushButton* stopButton() { return child<QPushButton>("stopButton"); }
    QProgressBar* bar() { return child<QProgressBar>("progressBar"); }
    QTextEdit* pane() { return child<QTextEdit>("logPane"); }
    QStringList paneLines() { return pane()->toPlainText().split(QLatin1Char('\n')); }

    FtpProgressDialog dialog;
};

// Close stays disabled and Stop enabled until the final line of the last
// transfer of the series.
TEST_F(FtpProgressDialogTest, ButtonsOverASeries)
{
    ScriptedTransfer first;
    ScriptedTransfer second;
    dialog.show();
    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool stopEnabled;
        bool closeEnabled;
        bool barVisible;
    };
    const Step steps[] = {
        {"first transfer starts",
         [&] {
             dialog.setTransfer(&first);
             dialog.setLastTransfer(false);
             emit first.progress("Connecting");
         },
         true, false, true},
        {"first transfer's files", [&] { emit first.updateProgress(3, 10); }, true, false, true},
        {"first transfer's final line", [&] { emit first.progress("Upload finished", true); }, true, false, false},
        {"second transfer starts",
         [&] {
             dialog.setTransfer(nullptr);
             dialog.setTransfer(&second);
             dialog.setLastTransfer(true);
             emit second.progress("Connecting");
             emit second.updateProgress(0, 0);
         },
         true, false, true},
        {"last transfer's final line", [&] { emit second.progress("Upload finished", true); }, false, true, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(stopButton()->isEnabled(), s.stopEnabled) << s.name;
        EXPECT_EQ(closeButton()->isEnabled(), s.closeEnabled) << s.name;
        EXPECT_EQ(bar()->isVisible(), s.barVisible) << s.name;
    }
    // the final line resets the bar for the next run
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(child<QLabel>("statusLabel")->text(), "Upload finished");
}

TEST_F(FtpProgressDialogTest, ProgressAndFolders)
{
    ScriptedTransfer transfer;
    dialog.setTransfer(&transfer);
    emit transfer.setDirs("/work/out/", "/opt/moxa/Configure/");
    emit transfer.setFilename("core.ubjson");
    emit transfer.updateProgress(40, 200);
    EXPECT_EQ(child<QLabel>("sourceLabel")->text(), "/work/out/");
    EXPECT_EQ(child<QLabel>("destLabel")->text(), "/opt/moxa/Configure/");
    EXPECT_EQ(child<QLabel>("filenameLabel")->text(), "core.ubjson");
    EXPECT_EQ(bar()->maximum(), 200);
    EXPECT_EQ(bar()->value(), 40);
    // odd pairs keep the bar sane
    emit transfer.updateProgress(300, 200);
    EXPECT_EQ(bar()->value(), 200);
    emit transfer.updateProgress(-5, -1);
    EXPECT_EQ(bar()->maximum(), 0);
}

TEST_F(FtpProgressDialogTest, RawLinesAndTheirLog)
{
    ScriptedTransfer transfer;
    dialog.setTransfer(&transfer);
    QSignalSpy messages(&dialog, &FtpProgressDialog::Message);
    for (const bool logged : {false, true}) {
        ftpLogsEnabled = logged;
        messages.clear();
        pane()->clear();
        emit transfer.ftpRaw("RETR core.ubjson\r\n", true);
        emit transfer.ftpRaw("  226 Transfer complete.\r\n", false);
        EXPECT_EQ(paneLines(), QStringList({"<< RETR core.ubjson", ">> 226 Transfer complete."}));
        if (!logged) {
            EXPECT_TRUE(messages.isEmpty());
            continue;
        }
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages.at(0).at(0).toString(), "FTP: << RETR core.ubjson");
        EXPECT_EQ(messages.at(0).at(1).toString(), QString());
        EXPECT_EQ(messages.at(0).at(2).toInt(), 7);
        EXPECT_EQ(messages.at(1).at(0).toString(), "FTP: >> 226 Transfer complete.");
    }
}

// Errors carry the final line that came before them, once.
TEST_F(FtpProgressDialogTest, FinalTextJoinsTheNextError)
{
    ScriptedTransfer transfer;
    dialog.setTransfer(&transfer);
    QSignalSpy messages(&dialog, &FtpProgressDialog::Message);
    struct Step
    {
        const char* progressLine; // null: none
        bool final;
        const char* message;
        int severity;
        const char* forwarded;
    };
    const Step steps[] = {
        {"Ftp login failed!", true, "Failed upload to 10.0.0.5", 3, "Failed upload to 10.0.0.5: Ftp login failed!"},
        {nullptr, false, "Failed upload to 10.0.0.5", 3, "Failed upload to 10.0.0.5"},
        {"Ftp list failed!", true, "Connected", 6, "Connected"},
        {nullptr, false, "Failed upload to 10.0.0.6", 4, "Failed upload to 10.0.0.6: Ftp list failed!"},
        {"Ftp list failed!", true, nullptr, 0, nullptr},
        {"Uploading", false, "Failed upload to 10.0.0.7", 3, "Failed upload to 10.0.0.7"},
        {"Timeout", true, "Notice", 5, "Notice"},
        {nullptr, false, "Failed", 2, "Failed: Timeout"},
    };
    for (const Step& s : steps) {
        if (s.progressLine)
            emit transfer.progress(s.progressLine, s.final);
        if (!s.message)
            continue;
        messages.clear();
        emit transfer.Message(s.message, "extra", s.severity);
        ASSERT_EQ(messages.size(), 1) << s.message;
        EXPECT_EQ(messages.at(0).at(0).toString(), s.forwarded);
        EXPECT_EQ(messages.at(0).at(1).toString(), "extra");
        EXPECT_EQ(messages.at(0).at(2).toInt(), s.severity);
    }
}

TEST_F(FtpProgressDialogTest, StopAbortsTheAttachedTransferOnce)
{
    ScriptedTransfer transfer;
    dialog.show();
    // attached twice, detached and attached again: one set of connections
    dialog.setTransfer(&transfer);
    dialog.setTransfer(&transfer);
    dialog.setTransfer(nullptr);
    dialog.setTransfer(&transfer);
    emit transfer.progress("Uploading");
    EXPECT_EQ(pane()->toPlainText(), "Uploading");

    QSignalSpy clicked(&dialog, &FtpProgressDialog::abortClicked);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isAborted());
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(transfer.aborts, 1);
    EXPECT_EQ(paneLines().last(), "Aborting!");
    EXPECT_FALSE(stopButton()->isEnabled());
    EXPECT_TRUE(closeButton()->isEnabled());
    EXPECT_FALSE(bar()->isVisible());

    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(closeButton(), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

TEST_F(FtpProgressDialogTest, StopWithoutTransfer)
{
    dialog.show();
    EXPECT_FALSE(dialog.isAborted());
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isAborted());
}

// A transfer destroyed while attached leaves a dialog that still works.
TEST_F(FtpProgressDialogTest, TransferGoneBeforeStop)
{
    dialog.show();
    {
        ScriptedTransfer transfer;
        dialog.setTransfer(&transfer);
    }
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isAborted());
}

TEST(FtpProgressDialogTranslation, RussianTextsFromTheCatalogue)
{
    registerRemoteControlResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/RemoteControl/RemoteControl.qm")));
    QCoreApplication::installTranslator(&translator);
    {
        FtpProgressDialog dialog;
        const struct
        {
            const char* name;
            const char* text;
        } expected[] = {
            {"closeButton", "Закрыть"}, {"stopButton", "Остановить"}, {"filenameCaption", "Файл:"},
            {"sourceCaption", "Источник:"}, {"destCaption", "Куда:"},
        };
        for (const auto& e : expected) {
            QWidget* widget = dialog.findChild<QWidget*>(QLatin1String(e.name));
            ASSERT_NE(widget, nullptr) << e.name;
            const QVariant text = widget->property("text");
            EXPECT_EQ(text.toString(), QString::fromUtf8(e.text)) << e.name;
        }
        EXPECT_EQ(dialog.findChild<QCheckBox*>("extraCheck")->text(), QString::fromUtf8("Дополнительная информация"));
    }
    const struct
    {
        const char* context;
        const char* source;
        const char* translation;
    } entries[] = {
        {"TelnetWrapper", "Command finished successfully:%1", "Команда завершилась успешно: %1"},
        {"AbstractTransfer", "Failed upload to %1", "Ошибка при загрузке на %1"},
        {"TelnetShell", "No shell prompt after login", "Нет приглашения командной строки после входа"},
        // shown as written
        {"QFtp", "Not connected", "Not connected"},
    };
    for (const auto& e : entries)
        EXPECT_EQ(QCoreApplication::translate(e.context, e.source), QString::fromUtf8(e.translation)) << e.source;
    QCoreApplication::removeTranslator(&translator);
}

// A running series with the extra pane open, kept as a picture in the build folder.
TEST_F(FtpProgressDialogTest, ScreenshotOfARunningSeries)
{
    ScriptedTransfer transfer;
    dialog.setTransfer(&transfer);
    dialog.setLastTransfer(false);
    dialog.resize(560, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    emit transfer.setDirs("/home/engineer/project/export/1/", "/opt/moxa/Configure/");
    emit transfer.progress("Connecting to 10.0.0.5");
    emit transfer.ftpRaw("220 controller FTP ready", false);
    emit transfer.ftpRaw("USER operator", true);
    emit transfer.ftpRaw("PASS ******", true);
    emit transfer.ftpRaw("230 Login successful.", false);
    emit transfer.setFilename("core.ubjson");
    emit transfer.progress("Uploading core.ubjson");
    emit transfer.updateProgress(7, 12);
    QCheckBox* extra = dialog.findChild<QCheckBox*>("extraCheck");
    // on the box itself: the widget is wider than its indicator and text
    const QPoint onBox(6, extra->height() / 2);
    QTest::mouseClick(extra, Qt::LeftButton, Qt::NoModifier, onBox);
    ASSERT_TRUE(pane()->isVisible());
    EXPECT_TRUE(extra->isChecked());

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/FtpProgressDialog-running.png");
    const QImage image = dialog.grab().toImage();
    ASSERT_TRUE(image.save(path));
    const QImage saved(path);
    EXPECT_GT(saved.height(), 200) << "the pane adds to the height";
    EXPECT_EQ(saved.size(), dialog.size() * dialog.devicePixelRatioF());

    // and closed again
    QTest::mouseClick(extra, Qt::LeftButton, Qt::NoModifier, onBox);
    EXPECT_FALSE(pane()->isVisible());
}

} // namespace
