/*
 * Tests how the remote widget picks its transfer and shell from the device parameters, and how it
 * reports their results. A probe subclass makes the completion handlers callable, so the tests
 * pass in result codes directly and need no connection. Each result is checked twice: in what the
 * virtual hooks receive and in the journal's plain text. The journal is also filled line by line
 * and saved through a replaced file prompt.
 */
#include "remote/AbstractRemoteWidget.h"

#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "ExtQVariant.h"
#include "views/UserPrompts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

// Opens the completion handling to the test and records what reaches the subclass.
class ProbeWidget : public AbstractRemoteWidget
{
public:
    using AbstractRemoteWidget::AbstractRemoteWidget;
    using AbstractRemoteWidget::onShellDone;
    using AbstractRemoteWidget::onTransferDone;

    // The counters show that a hook ran exactly once; lastOk alone could not, as it starts out
    // false like a failure.
    int shellCalls = 0;
    bool lastOk = false;
    QString lastText;
    int transferCalls = 0;

protected:
    void shellFinished(bool ok, QString text) override
    {
        ++shellCalls;
        lastOk = ok;
        lastText = text;
    }
    void transferFinished(bool ok) override
    {
        ++transferCalls;
        lastOk = ok;
    }
};

// The journal shows each "\r\n" as a line break.
QString lines(QString text)
{
    // toPlainText separates lines with "\n" alone, so expected texts are converted before
    // comparing.
    return text.replace("\r\n", "\n");
}

// Builds the map that setDevice takes; keys left out stay absent, which lets a test check the
// defaults.
ExtQVariant parameters(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    ExtQVariant document;
    document.makeMap();
    for (const auto& value : values)
        document[QLatin1String(value.first)] = ExtQVariant(value.second);
    return document;
}

TEST(AbstractRemoteWidget, KindsSelectTransferAndShell)
{
    // Declared before the widget, so it is destroyed after the widget that was given its pointer.
    QComboBox address;
    ProbeWidget widget(&address);
    EXPECT_FALSE(widget.currentShell());
    EXPECT_FALSE(widget.currentTransfer());
    EXPECT_TRUE(widget.journalView()->isHidden());

    // No kinds given: FTP and Telnet.
    widget.setDevice(parameters({{"ip", "10.0.0.1"}}));
    // ASSERT stops the test here, since the next lines dereference both pointers.
    ASSERT_TRUE(widget.currentShell());
    ASSERT_TRUE(widget.currentTransfer());
    EXPECT_STREQ(widget.currentShell()->metaObject()->className(), "TelnetShell");
    EXPECT_STREQ(widget.currentTransfer()->metaObject()->className(), "FtpTransfer");

    // A QPointer turns null when its object is deleted, so it can show both that an object was
    // kept and that it was destroyed.
    const QPointer<AbstractShell> firstShell = widget.currentShell();
    const QPointer<AbstractTransfer> firstTransfer = widget.currentTransfer();
    // Zero for both names the kinds already in use by default, so the same objects must remain.
    widget.setDevice(parameters({{"ftpRegime", 0}, {"sshRegime", 0}}));
    EXPECT_EQ(widget.currentShell(), firstShell.data());
    EXPECT_EQ(widget.currentTransfer(), firstTransfer.data());

    // Only the shell kind changes: only the shell is replaced.
    widget.setDevice(parameters({{"ftpRegime", 0}, {"sshRegime", 2}}));
    // No event loop runs in between, so the old shell must be gone by the time setDevice returns.
    EXPECT_TRUE(firstShell.isNull());
    EXPECT_EQ(widget.currentTransfer(), firstTransfer.data());
    EXPECT_STREQ(widget.currentShell()->metaObject()->className(), "SshShell");

    // Kinds outside the factories' ranges leave none.
    widget.setDevice(parameters({{"ftpRegime", 7}, {"sshRegime", 9}}));
    EXPECT_FALSE(widget.currentShell());
    EXPECT_FALSE(widget.currentTransfer());
    EXPECT_TRUE(firstTransfer.isNull());
}

TEST(AbstractRemoteWidget, ShellCompletionTexts)
{
    struct Case
    {
        int code;
        QString output;
        QString error;
        bool ok;
        QString shown; // also the journal text, with "\r\n" after it
    };
    // On success the output is shown, or the "Done" text when there is none, and the error text is
    // ignored. Codes 1 to 3 give a heading, then the error, then the output under "STDOUT:", each
    // left out when empty. Code 5 has no heading and shows the error alone, so output "O" without
    // an error gives an empty text.
    const Case cases[] = {
        {0, "", "", true, "Done sucessfully."},
        {0, "", "ignored", true, "Done sucessfully."},
        {0, "out\n", "err", true, "out\n"},
        {1, "O", "E", false, "Connection failed.\r\nE\r\nSTDOUT:\r\nO"},
        {1, "", "", false, "Connection failed."},
        {2, "O", "", false, "Remote server error.\r\nSTDOUT:\r\nO"},
        {3, "", "E", false, "Local application error.\r\nE"},
        {5, "O", "", false, ""},
        {5, "", "E", false, "E"},
    };
    for (const Case& c : cases) {
        // A new widget for each case starts with an empty journal and counters at zero.
        QComboBox address;
        ProbeWidget widget(&address);
        widget.onShellDone(c.code, c.output, c.error);
        EXPECT_EQ(widget.shellCalls, 1);
        EXPECT_EQ(widget.lastOk, c.ok) << c.code;
        EXPECT_EQ(widget.lastText, c.shown) << c.code;
        // An empty text must add nothing to the journal, not even a line break. "out\n" is
        // followed by its own break and reads "out\n\n".
        EXPECT_EQ(widget.journalView()->toPlainText(), lines(c.shown.isEmpty() ? QString() : c.shown + "\r\n"))
            << c.code;
    }
}

TEST(AbstractRemoteWidget, TransferCompletionAndProgress)
{
    // Code 4 has no text of its own and leaves the journal empty, yet still counts as a failed
    // transfer.
    const std::pair<int, QString> cases[] = {
        {0, "Done sucessfully.\r\n"}, {1, "Connection failed.\r\n"}, {2, "Remote server error.\r\n"},
        {3, "Local application error.\r\n"}, {4, ""}};
    for (const auto& c : cases) {
        QComboBox address;
        ProbeWidget widget(&address);
        widget.onTransferDone(c.first);
        EXPECT_EQ(widget.transferCalls, 1);
        EXPECT_EQ(widget.lastOk, c.first == 0);
        EXPECT_EQ(widget.journalView()->toPlainText(), lines(c.second)) << c.first;
    }
    QComboBox address;
    ProbeWidget widget(&address);
    widget.ftpProgress(QString());
    EXPECT_TRUE(widget.journalView()->document()->isEmpty());
    widget.ftpProgress("Connected...");
    // An empty line is dropped, so no blank line may appear between the two texts.
    widget.ftpProgress(QString());
    // Markup in a line is shown as written.
    widget.ftpProgress("<b>bold</b> &amp;");
    EXPECT_EQ(widget.journalView()->toPlainText(), "Connected...\n<b>bold</b> &amp;");
}

TEST(AbstractRemoteWidget, SaveJournal)
{
    QTemporaryDir dir;
    QComboBox address;
    ProbeWidget widget(&address);
    widget.ftpProgress(QString::fromUtf8("строка один"));
    widget.ftpProgress("line two");

    UserPrompts::FileChoice seen;
    QString answer;
    // The handler holds references to the local variables, so it has to be removed before they go
    // out of scope. While answer is empty it acts as a cancelled dialog.
    UserPrompts::setFileHandler([&](const UserPrompts::FileChoice& choice) {
        seen = choice;
        return answer;
    });
    // Cancelled: nothing written.
    widget.saveToFile();
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.title, "Save journal");
    EXPECT_EQ(seen.folder, "scada.log");
    EXPECT_EQ(seen.filter, "Journals (*.log)");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    answer = dir.path() + "/journal.log";
    {
        QFile old(answer);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the journal, so any leftover would show if the file were overwritten without
        // being truncated.
        old.write("a much longer old content that must go away");
    }
    widget.saveToFile();
    QFile saved(answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file must hold UTF-8, which the Cyrillic line checks, with "\n" between lines and none
    // at the end.
    EXPECT_EQ(saved.readAll(), QString::fromUtf8("строка один\nline two").toUtf8());

    // A file that cannot be opened is skipped.
    answer = dir.path() + "/missing/folder/x.log";
    // The parent folder does not exist, so opening fails; the call must return without creating
    // anything.
    widget.saveToFile();
    EXPECT_FALSE(QFile::exists(answer));
    UserPrompts::setFileHandler({});
}

} // namespace
