/*
 * Runs one chosen command on the controller and logs it with the time. The selected list index is
 * the position in the command container and decides which inputs show; Execute gathers their
 * values, substitutes them into the text for the current init system and passes it to the shell,
 * while the two file positions go to the transfer. The button stays off until a finish handler
 * runs, and runningPosition keeps the entry whose check interprets the output, even if the
 * selection changes meanwhile.
 */
#include "remote/RemoteShellWidget.h"

#include "AbstractShell.h"
#include "AbstractTransfer.h"
#include "remote/RemoteCommand.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// journalctl accepts this form for --since and --until; without an AM/PM mark hh counts 0 to 23.
const char* const kDateFormat = "yyyy-MM-dd hh:mm:ss";

} // namespace

// Members are initialised in declaration order, so periodBox exists before the date, period and
// record inputs that take it as parent. As its children they show and hide with it.
RemoteShellWidget::RemoteShellWidget(QComboBox* addressBox, QWidget* parent)
    : AbstractRemoteWidget(addressBox, parent)
    , customCommand(new QLineEdit(this))
    , localLabel(new QLabel(tr("Local file:"), this))
    , localPath(new QLineEdit(this))
    , remoteLabel(new QLabel(tr("Remote:"), this))
    , remotePath(new QLineEdit(this))
    , commandList(new QComboBox(this))
    , periodBox(new QWidget(this))
    , endDate(new QDateTimeEdit(QDateTime::currentDateTime(), periodBox))
    , stampInput(new QDateTimeEdit(this))
    , periodList(new QComboBox(periodBox))
    , recordsInput(new QSpinBox(periodBox))
    , executeButton(new QPushButton(tr("Execute"), this))
    , commands(new VelmarCommandContainer(this))
{
    customCommand->setObjectName(QStringLiteral("customCommand"));
    localLabel->setObjectName(QStringLiteral("localLabel"));
    localPath->setObjectName(QStringLiteral("localPath"));
    remoteLabel->setObjectName(QStringLiteral("remoteLabel"));
    remotePath->setObjectName(QStringLiteral("remotePath"));
    commandList->setObjectName(QStringLiteral("commandList"));
    periodBox->setObjectName(QStringLiteral("periodBox"));
    endDate->setObjectName(QStringLiteral("endDate"));
    stampInput->setObjectName(QStringLiteral("stampInput"));
    periodList->setObjectName(QStringLiteral("periodList"));
    recordsInput->setObjectName(QStringLiteral("recordsInput"));
    executeButton->setObjectName(QStringLiteral("executeButton"));

    stampInput->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    stampInput->hide();
    // The item data is the length in seconds that placeholderValues subtracts from the end date;
    // index 3, chosen below, is Day with 86400.
    periodList->addItem(tr("Minute"), 60);
    periodList->addItem(tr("Hour"), 3600);
    periodList->addItem(tr("3 Hours"), 10800);
    periodList->addItem(tr("Day"), 86400);
    periodList->addItem(tr("Week"), 604800);
    periodList->setCurrentIndex(3);
    recordsInput->setRange(0, 10000);
    recordsInput->setValue(100);

    auto* periodLayout = new QHBoxLayout(periodBox);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    periodLayout->addWidget(new QLabel(tr("To date:"), periodBox));
    periodLayout->addWidget(endDate);
    periodLayout->addWidget(new QLabel(tr("Period:"), periodBox));
    periodLayout->addWidget(periodList);
    periodLayout->addWidget(new QLabel(tr("Records:"), periodBox));
    periodLayout->addWidget(recordsInput);

    // List index and container position must stay equal: indexChanged and sendCommand use one as
    // the other, so the list may not be sorted or filtered.
    for (int position = 0; position < commands->count(); ++position)
        commandList->addItem(commands->commands(position).title);

    auto* executeLabel = new QLabel(tr("Execute command:"), this);
    executeLabel->setObjectName(QStringLiteral("executeLabel"));
    auto* row = new QHBoxLayout;
    row->addWidget(executeLabel);
    row->addWidget(commandList);
    row->addWidget(customCommand);
    row->addWidget(localLabel);
    row->addWidget(localPath);
    row->addWidget(remoteLabel);
    row->addWidget(remotePath);
    row->addWidget(stampInput);
    row->addWidget(periodBox);
    row->addWidget(executeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(journal);
    journal->show();

    // The journal's menu holds these two only.
    journal->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clearAction = new QAction(tr("Clear"), journal);
    connect(clearAction, &QAction::triggered, journal, &QTextEdit::clear);
    auto* saveAction = new QAction(tr("Save to file"), journal);
    connect(saveAction, &QAction::triggered, this, &AbstractRemoteWidget::saveToFile);
    journal->addAction(clearAction);
    journal->addAction(saveAction);

    // Connected after filling, since the first addItem already changes the index; the direct call
    // below then sets up the inputs once.
    connect(commandList, qOverload<int>(&QComboBox::currentIndexChanged), this, &RemoteShellWidget::indexChanged);
    connect(executeButton, &QPushButton::clicked, this, &RemoteShellWidget::sendCommand);
    indexChanged();
}

// Shows the inputs whose placeholders occur in the text for the present init system. View logs has
// none outside kind 4, so the period box stays hidden there. A later change of initSystem takes
// effect at the next call.
void RemoteShellWidget::indexChanged()
{
    const int position = commandList->currentIndex();
    const QStringList names = commands->commands(position).placeholders(initSystem);
    customCommand->setVisible(names.contains(QLatin1String("CUSTOM")));
    periodBox->setVisible(names.contains(QLatin1String("SINCE")));
    stampInput->setVisible(names.contains(QLatin1String("STAMP")));
    // isHidden reads the widget's own flag; isVisible would be false as long as the window is not
    // shown, as in the constructor.
    if (!stampInput->isHidden())
        stampInput->setDateTime(QDateTime::currentDateTime());
    const bool file
        = position == VelmarCommandContainer::DownloadFile || position == VelmarCommandContainer::UploadFile;
    for (QWidget* input : {static_cast<QWidget*>(localLabel), static_cast<QWidget*>(localPath),
             static_cast<QWidget*>(remoteLabel), static_cast<QWidget*>(remotePath)})
        input->setVisible(file);
}

QVariantMap RemoteShellWidget::placeholderValues() const
{
    // The commands add /crash.log themselves, so /opt/app/ is cut to /opt/app to avoid a double
    // slash.
    QString home = remoteBaseDir;
    if (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    const QDateTime until = endDate->dateTime();
    const qint64 period = periodList->currentData().toLongLong();
    // A value is given for each placeholder in the command set, and substitute uses those the text
    // names. With Hour and an end at 12:00:00, SINCE is 11:00:00 unless the clocks change in
    // between. STAMP is cut to whole seconds: 1700000000500 ms gives 1700000000.
    return QVariantMap{
        {QStringLiteral("CUSTOM"), customCommand->text()},
        {QStringLiteral("SINCE"), until.addSecs(-period).toString(QLatin1String(kDateFormat))},
        {QStringLiteral("UNTIL"), until.toString(QLatin1String(kDateFormat))},
        {QStringLiteral("COUNT"), QString::number(recordsInput->value())},
        {QStringLiteral("STAMP"), QString::number(stampInput->dateTime().toMSecsSinceEpoch() / 1000)},
        {QStringLiteral("HOME"), home},
    };
}

QString RemoteShellWidget::entryHeader() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss ")) + commandList->currentText()
        + QStringLiteral("\r\n");
}

void RemoteShellWidget::sendCommand()
{
    // File positions need the shell as well, because its connection parameters are set for them
    // too further down.
    if (!shell) {
        reportMissingShell();
        return;
    }
    const int position = commandList->currentIndex();
    const bool file
        = position == VelmarCommandContainer::DownloadFile || position == VelmarCommandContainer::UploadFile;
    if (file && !transfer) {
        reportMissingTransfer();
        return;
    }
    // Without a base folder the crash log would be looked for in "/".
    if (remoteBaseDir.isEmpty()
        && (position == VelmarCommandContainer::GetFatalLogs || position == VelmarCommandContainer::ClearFatalLogs)) {
        // Returns before the button is disabled: no finish handler would come to enable it again.
        appendJournal(entryHeader()
            + tr("The controller has no upload base folder "
                 "(moxaupdPathUploadBin): nothing was sent.")
            + QStringLiteral("\r\n"));
        return;
    }
    executeButton->setEnabled(false);
    // Stored apart from the list, because the user can pick another entry before the answer
    // arrives.
    runningPosition = position;
    shell->setConnectionParams(address(), accountUser, accountPassword, timeoutMs);
    if (transfer)
        transfer->setConnectionParams(address(), accountUser, accountPassword, timeoutMs);

    if (file) {
        // Emptied first so that a file pair from an earlier run is not transferred again.
        transfer->setFiles(QStringList());
        transfer->addFile(localPath->text(), remotePath->text());
        if (position == VelmarCommandContainer::DownloadFile)
            transfer->download(false);
        else
            transfer->upload(false);
        return;
    }

    const QString text = commands->commands(position).substitute(placeholderValues(), initSystem);
    appendJournal(entryHeader() + text);
    shell->setCommands(QStringList{text});
    shell->execNext();
}

// -1 is outside the list and gives an entry without a check, so the output has to be processed
// before this runs to get its short answer.
void RemoteShellWidget::shellFinished(bool, QString)
{
    runningPosition = -1;
    executeButton->setEnabled(true);
}

void RemoteShellWidget::transferFinished(bool)
{
    runningPosition = -1;
    executeButton->setEnabled(true);
}

// Replaces the output with the check's answer: for Stop Velmar a last line of 1 becomes the
// translated "Result ok.", and entries without a check return the output unchanged.
QString RemoteShellWidget::processShellOutput(QString output)
{
    return commands->commands(runningPosition).checkResult(output);
}
