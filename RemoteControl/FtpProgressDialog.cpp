/*
 * Builds the progress window and keeps it in step with the transfer attached through setTransfer,
 * whose signals end in the slots here. Non-final progress lines lock Close and free Stop; a final
 * line is kept in finalText. The transfer's outcome message comes later, since AbstractTransfer
 * queues it, and ftpMessage can then append finalText to a failure. Raw protocol lines go to the
 * log pane, which collects text even while hidden.
 */
#include "FtpProgressDialog.h"

#include "AbstractTransfer.h"
#include <ProcessFlags.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace {

QHBoxLayout* labelRow(QLabel* caption, QLabel* value)
{
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(value);
    row->addStretch();
    return row;
}

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

FtpProgressDialog::FtpProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    extraCheck = new QCheckBox(tr("Show extra info"), this);
    extraCheck->setObjectName(QStringLiteral("extraCheck"));
    logPane = new QTextEdit(this);
    logPane->setObjectName(QStringLiteral("logPane"));
    logPane->setReadOnly(true);
    logPane->hide();
    statusLabel = namedLabel(QString(), "statusLabel", this);
    QLabel* filenameCaption = namedLabel(tr("Filename:"), "filenameCaption", this);
    filenameLabel = namedLabel(QString(), "filenameLabel", this);
    QLabel* sourceCaption = namedLabel(tr("Source:"), "sourceCaption", this);
    sourceLabel = namedLabel(QString(), "sourceLabel", this);
    QLabel* destCaption = namedLabel(tr("Dest:"), "destCaption", this);
    destLabel = namedLabel(QString(), "destLabel", this);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    stopButton = new QPushButton(tr("Stop"), this);
    stopButton->setObjectName(QStringLiteral("stopButton"));

    auto* inner = new QVBoxLayout;
    inner->addWidget(progressBar);
    inner->addWidget(statusLabel);
    inner->addLayout(labelRow(filenameCaption, filenameLabel));
    inner->addLayout(labelRow(sourceCaption, sourceLabel));
    inner->addLayout(labelRow(destCaption, destLabel));
    inner->addWidget(extraCheck);
    inner->addWidget(logPane);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton);
    buttons->addWidget(stopButton);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(inner);
    outer->addLayout(buttons);

    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Slots run in connection order: aborted is set before abortClicked is emitted, and both come
    // before the transfer's abort(), which setTransfer connects later.
    connect(stopButton, &QPushButton::clicked, this, &FtpProgressDialog::aborting);
    connect(stopButton, &QPushButton::clicked, this, &FtpProgressDialog::abortClicked);
    // Unlike toggled, clicked is not emitted by setChecked(), so ticking the box from code leaves
    // the pane as it is.
    connect(extraCheck, &QCheckBox::clicked, this, &FtpProgressDialog::extraChanged);
}

FtpProgressDialog::~FtpProgressDialog() = default;

void FtpProgressDialog::setTransfer(AbstractTransfer* newTransfer)
{
    // Passing null only forgets the pointer; the connections of the former transfer remain, and
    // its signals still reach this dialog.
    if (!newTransfer || newTransfer == transfer) {
        transfer = newTransfer;
        return;
    }
    transfer = newTransfer;
    // Unique: a transfer attached again after a detach keeps one set.
    const auto unique = Qt::UniqueConnection;
    // Qt can detect duplicates between member-function pointers but not between lambdas, so a
    // lambda in place of one of these slots would lose the uniqueness.
    connect(newTransfer, &AbstractTransfer::Message, this, &FtpProgressDialog::ftpMessage, unique);
    connect(newTransfer, &AbstractTransfer::setFilename, this, &FtpProgressDialog::setFilename, unique);
    connect(newTransfer, &AbstractTransfer::setDirs, this, &FtpProgressDialog::setDirs, unique);
    connect(newTransfer, &AbstractTransfer::progress, this, &FtpProgressDialog::progress, unique);
    connect(newTransfer, &AbstractTransfer::updateProgress, this, &FtpProgressDialog::updateProgress, unique);
    connect(newTransfer, &AbstractTransfer::ftpRaw, this, &FtpProgressDialog::ftpRaw, unique);
    connect(stopButton, &QPushButton::clicked, newTransfer, &AbstractTransfer::abort, unique);
}

void FtpProgressDialog::setLastTransfer(bool last)
{
    lastTransfer = last;
}

void FtpProgressDialog::progress(QString string, bool finish)
{
    logPane->append(string);
    statusLabel->setText(string);
    if (!finish) {
        // A line that is not final means work goes on, so an older end reason must not be attached
        // to a later error.
        finalText.clear();
        stopButton->setEnabled(true);
        closeButton->setEnabled(false);
        return;
    }
    finalText = string;
    progressBar->hide();
    // Leaves the busy display, whose range is (0, 0), so the bar does not come back in that state.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    // Within a series only the last transfer's final line ends the dialog's run.
    if (lastTransfer) {
        stopButton->setEnabled(false);
        closeButton->setEnabled(true);
    }
}

void FtpProgressDialog::setDirs(QString source, QString dest)
{
    sourceLabel->setText(source);
    destLabel->setText(dest);
}

void FtpProgressDialog::setFilename(QString filename)
{
    filenameLabel->setText(filename);
    filenameLabel->repaint();
}

void FtpProgressDialog::updateProgress(int min, int max)
{
    stopButton->setEnabled(true);
    progressBar->show();
    // (0, 0) is the busy display.
    progressBar->setRange(0, qMax(0, max));
    // min carries the current position, not a lower limit: (25, 100) shows 25 %, (120, 100) is
    // held at 100, and a negative max ends as the busy range.
    progressBar->setValue(qBound(0, min, qMax(0, max)));
    // Paints at once instead of waiting for the event loop to get to it.
    progressBar->repaint();
}

void FtpProgressDialog::extraChanged(bool state)
{
    logPane->setVisible(state);
    updateGeometry();
    adjustSize();
}

void FtpProgressDialog::aborting()
{
    qDebug() << "FtpProgressDialog::aborting()";
    logPane->append(QStringLiteral("Aborting!"));
    // Never reset here, so isAborted() stays true for the life of the dialog.
    aborted = true;
    stopButton->setEnabled(false);
    closeButton->setEnabled(true);
    progressBar->hide();
}

void FtpProgressDialog::ftpRaw(QString cmd, bool isSend)
{
    // A trailing CR LF would put an empty line into the pane: a sent "PASS ******\r\n" becomes "<<
    // PASS ******".
    const QString line = (isSend ? QStringLiteral("<< ") : QStringLiteral(">> ")) + cmd.trimmed();
    logPane->append(line);
    if (ftpLogsEnabled)
        emit Message(QStringLiteral("FTP: ") + line, QString(), 7);
}

void FtpProgressDialog::ftpMessage(QString message, QString extra, int severity)
{
    // Warnings and worse carry the reason the transfer gave last.
    if (severity < 5) {
        // With "Ftp login failed!" as the last final line, "Failed upload to plc" goes out as
        // "Failed upload to plc: Ftp login failed!". Clearing the text afterwards keeps the next
        // error from repeating that reason.
        if (!finalText.isEmpty())
            message += QStringLiteral(": ") + finalText;
        finalText.clear();
    }
    emit Message(message, extra, severity);
}
