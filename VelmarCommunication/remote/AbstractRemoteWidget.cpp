/*
 * Keeps one shell and one transfer matched to a controller's settings and turns their results into
 * journal text. setDevice() reads the settings and asks the factories for new objects; these
 * report back through done callbacks that end in onShellDone() and onTransferDone(). Both write to
 * the journal first and then call a virtual hook, so a subclass learns of a result once it is
 * shown. The account, path and timeout fields hold nothing useful until setDevice() has run.
 */
#include "remote/AbstractRemoteWidget.h"

#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "ExtQVariant.h"
#include "ShellFactory.h"
#include "TextFileSave.h"
#include "TransferFactory.h"

#include <QComboBox>
#include <QDebug>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

AbstractRemoteWidget::AbstractRemoteWidget(QComboBox* addressBox, QWidget* parent)
    : QWidget(parent)
    , addressBox(addressBox)
    , journal(new QTextEdit(this))
{
    // The journal has a parent but no layout here, so it stays hidden until a user of
    // journalView() places and shows it.
    journal->hide();
}

AbstractRemoteWidget::~AbstractRemoteWidget() = default;

void AbstractRemoteWidget::setDevice(const ExtQVariant& parameters)
{
    const auto text = [&](const char* key) { return parameters.value(QLatin1String(key)).scalarText(); };
    const auto number = [&](const char* key) { return parameters.value(QLatin1String(key)).toVariant().toInt(); };

    remoteBaseDir = text("moxaupdPathUploadBin");
    timeoutMs = number("configFtpTimeout");
    accountPassword = text("configFtpPass");
    accountUser = text("configFtpUser");

    const int newTransferRegime = number("ftpRegime");
    // transferRegime starts at -1, so a first call with kind 0 still asks for a transfer. While
    // the kind is unchanged the object stays and pointers from currentTransfer() remain valid; a
    // new kind deletes it.
    if (newTransferRegime != transferRegime) {
        transferRegime = newTransferRegime;
        delete transfer;
        transfer = createTransfer(transferRegime, this);
        if (transfer) {
            // The callback holds a QPointer, which turns null when the widget is destroyed, so a
            // late finish does nothing instead of calling a dead object.
            const QPointer<AbstractRemoteWidget> self(this);
            transfer->setDoneCallback([self](AbstractTransfer::FinishCode code) {
                if (self)
                    self->onTransferDone(int(code));
            });
            connect(
                transfer, &AbstractTransfer::progress, this, [this](const QString& line, bool) { ftpProgress(line); });
        }
    }
    setRegime(number("sshRegime"));
    initSystem = number("initSystem");
}

void AbstractRemoteWidget::setRegime(int regime)
{
    if (regime == shellRegime)
        return;
    shellRegime = regime;
    delete shell;
    shell = createShell(regime, this);
    qDebug() << "RemoteShellWidget::setRegime" << regime << shell;
    if (shell) {
        const QPointer<AbstractRemoteWidget> self(this);
        shell->setDoneCallback([self](AbstractShell::FinishCode code, QString output, QString error) {
            if (self)
                self->onShellDone(int(code), output, error);
        });
    }
}

void AbstractRemoteWidget::ftpProgress(QString text)
{
    if (!text.isEmpty())
        appendJournal(text);
}

void AbstractRemoteWidget::saveToFile()
{
    saveTextToChosenFile(this, tr("Save journal"), QStringLiteral("scada.log"), tr("Journals (*.log)"),
                         journal->toPlainText());
}

void AbstractRemoteWidget::shellFinished(bool, QString)
{
}

void AbstractRemoteWidget::transferFinished(bool)
{
}

QString AbstractRemoteWidget::processShellOutput(QString output)
{
    return output;
}

QString AbstractRemoteWidget::codeText(int code)
{
    switch (code) {
    case 1: return tr("Connection failed.");
    case 2: return tr("Remote server error.");
    case 3: return tr("Local application error.");
    default: return QString();
    }
}

// Code 1 with the error text "timeout" is shown as "Connection failed.", a line break and
// "timeout", followed by the output, if there is some, under STDOUT. A code outside 0 to 3 with no
// error text leaves the journal alone, yet shellFinished() still runs with false and an empty
// string.
void AbstractRemoteWidget::onShellDone(int code, const QString& output, const QString& error)
{
    QString failure = codeText(code);
    if (!error.isEmpty()) {
        if (!failure.isEmpty())
            failure += QStringLiteral("\r\n");
        failure += error;
    }
    bool ok = false;
    QString shown;
    if (code == 0) {
        ok = true;
        // An override may reduce the answer to nothing; the success text then stands in, for the
        // hook as well.
        shown = processShellOutput(output);
        if (shown.isEmpty())
            shown = tr("Done sucessfully.");
    } else if (!failure.isEmpty()) {
        shown = failure;
        if (!output.isEmpty())
            shown += QStringLiteral("\r\nSTDOUT:\r\n") + output;
    }
    if (!shown.isEmpty())
        appendJournal(shown + QStringLiteral("\r\n"));
    shellFinished(ok, shown);
}

void AbstractRemoteWidget::onTransferDone(int code)
{
    QString shown;
    const bool ok = code == 0;
    if (ok)
        shown = tr("Done sucessfully.");
    else if (code >= 1 && code <= 3)
        shown = codeText(code);
    if (!shown.isEmpty())
        appendJournal(shown + QStringLiteral("\r\n"));
    transferFinished(ok);
}

void AbstractRemoteWidget::reportMissingShell()
{
    reportLocalError(tr("No shell for the shell kind %1.").arg(shellRegime));
}

void AbstractRemoteWidget::reportMissingTransfer()
{
    reportLocalError(tr("No transfer for the transfer kind %1.").arg(transferRegime));
}

void AbstractRemoteWidget::reportLocalError(const QString& detail)
{
    appendJournal(codeText(3) + QStringLiteral("\r\n") + detail + QStringLiteral("\r\n"));
}

void AbstractRemoteWidget::appendJournal(const QString& text)
{
    // A paragraph of plain text: commands and answers may hold markup.
    QTextCursor cursor(journal->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block; inserting another first would leave a blank line at
    // the top.
    if (!journal->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

QString AbstractRemoteWidget::address() const
{
    return addressBox ? addressBox->currentText() : QString();
}
