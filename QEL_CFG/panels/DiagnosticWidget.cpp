/*
 * Polls a controller once a second and sends it redundancy commands, with the server calls on
 * worker threads so that the window stays responsive. A timer event starts a tick thread, which
 * leaves a TickResult behind resultMutex and queues applyTick, and that fills the labels, buttons
 * and table on the GUI thread. A confirmed button click takes the same route through its own
 * thread and applyCommand. The mutex guards just the handed-over results; the two running flags
 * are touched on the GUI thread alone and so need no lock.
 */
#include "DiagnosticWidget.h"

#include "CorbaExceptionReport.h"
#include "CorbaMainObjectSingleton.h"
#include "GrpcTagProtocol.h"
#include "ScriptVariantConv.h"

#include <views/UserPrompts.h>

#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <omniORB4/CORBA.h>

namespace {

constexpr quint32 mainFlag = 0x80;
constexpr quint32 forcedFlag = 0x20;
constexpr quint32 operatorFlag = 0x40;

// Redundancy command values of the server's request.
constexpr int forceMasterCommand = 1;
constexpr int clearForceCommand = 2;
constexpr int yieldCommand = 3;

} // namespace

// The buttons start disabled and the labels at "---", because nothing is known of the controller
// until a tick has been applied. Table row 0 is left blank: parameters are written from row 1 on.
DiagnosticWidget::DiagnosticWidget(QWidget* parent)
    : QWidget(parent)
{
    table = new QTableWidget(6, 2, this);
    table->setHorizontalHeaderLabels({tr("Parameters"), tr("Values")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    setCell(1, 0, tr("Local redundance mode"));
    setCell(2, 0, tr("Neighbor redundance mode"));

    localState = new QLabel(QStringLiteral("---"), this);
    neighbourState = new QLabel(QStringLiteral("---"), this);
    commandResult = new QLabel(this);
    forceMaster = new QPushButton(tr("Force master (hold)"), this);
    yieldMaster = new QPushButton(tr("Yield master role"), this);
    clearForce = new QPushButton(tr("Clear force"), this);
    forceMaster->setEnabled(false);
    yieldMaster->setEnabled(false);
    clearForce->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(table);
    top->addWidget(new QPlainTextEdit(tr("test"), this));
    layout->addLayout(top);

    auto* group = new QGroupBox(tr("Redundancy control"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* states = new QHBoxLayout;
    states->addWidget(new QLabel(tr("Local:"), group));
    states->addWidget(localState);
    states->addSpacing(20);
    states->addWidget(new QLabel(tr("Neighbor:"), group));
    states->addWidget(neighbourState);
    states->addStretch();
    groupLayout->addLayout(states);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(forceMaster);
    buttons->addWidget(yieldMaster);
    buttons->addWidget(clearForce);
    buttons->addStretch();
    groupLayout->addLayout(buttons);
    groupLayout->addWidget(commandResult);
    layout->addWidget(group);

    connect(forceMaster, &QPushButton::clicked, this, &DiagnosticWidget::forceMasterClicked);
    connect(yieldMaster, &QPushButton::clicked, this, &DiagnosticWidget::yieldClicked);
    connect(clearForce, &QPushButton::clicked, this, &DiagnosticWidget::clearForceClicked);

    // The first tick comes about a second after construction, not at once, so a provider and a
    // predicate set right after it are in place by then.
    startTimer(1000, Qt::CoarseTimer);
}

DiagnosticWidget::~DiagnosticWidget()
{
    // The calls in flight end within their deadlines; their hand-over to
    // this object must not outlive it.
    if (tickThread.joinable())
        tickThread.join();
    // Destroying a std::thread that is still joinable terminates the program, so both are joined
    // even when their work is long done. An apply call still queued at this point is dropped with
    // the QObject.
    if (commandThread.joinable())
        commandThread.join();
    clientProvider = nullptr;
    tagSyncConnected = nullptr;
}

void DiagnosticWidget::setClientProvider(ClientProvider provider)
{
    clientProvider = std::move(provider);
}

void DiagnosticWidget::setTagSyncConnected(ConnectedPredicate predicate)
{
    tagSyncConnected = std::move(predicate);
}

// Zero means that no word was received, while a word with flags but no state bits reads
// "Undefined". The state is compared as a whole after the flags are masked out: 0xA2 is 0x80 +
// 0x20 + 2 and gives "Master | main | forced by script". The operator bit has no text of its own
// and only picks the wording of a forced state.
QString DiagnosticWidget::statusText(quint32 word)
{
    if (word == 0)
        return tr("no data");
    QString text;
    switch (word & ~(mainFlag | forcedFlag | operatorFlag)) {
    case 0: text = tr("Undefined"); break;
    case 1: text = tr("Slave"); break;
    case 2: text = tr("Master"); break;
    case 4: text = tr("No Neighbour"); break;
    case 8: text = tr("No Full Answer"); break;
    case 16: text = tr("Different neighbour configuration"); break;
    default: text = QStringLiteral("Undefined"); break;
    }
    if (word & mainFlag)
        text += tr(" | main");
    if (word & forcedFlag)
        text += (word & operatorFlag) ? tr(" | forced by operator") : tr(" | forced by script");
    return text;
}

void DiagnosticWidget::timerEvent(QTimerEvent*)
{
    startTick();
}

void DiagnosticWidget::startTick()
{
    // Timer events are skipped while a tick is unanswered, so a slow server does not pile up
    // threads.
    if (tickRunning)
        return;
    // The provider and the predicate are called here, on the GUI thread; the worker gets their
    // answers by value and never touches the two functions.
    GrpcTagProtocol* client = clientProvider ? clientProvider() : nullptr;
    const bool readCorba = tagSyncConnected && tagSyncConnected();
    tickRunning = true;
    // Assigning to a joinable std::thread terminates the program. The wait is short: tickRunning
    // is cleared by applyTick, which the worker queues as its last act.
    if (tickThread.joinable())
        tickThread.join();
    tickThread = std::thread([this, client, readCorba] {
        TickResult result;
        if (client) {
            RedundancyInfo info;
            result.connected = client->getRedundanceStatus(info);
            result.master = info.isMaster;
            result.localWord = info.localStatus;
            result.neighbourWord = info.neighborStatus;
        }
        if (readCorba)
            result.corbaRead = readCorbaParameters(result.parameters);
        // The memory figures are asked for only when the parameter list was not read, and only
        // after the status call succeeded, so an unreachable server is not called a second time.
        if (!result.corbaRead && result.connected && client)
            result.memoryRead = client->getDiagnostics(result.totalMemory, result.usedMemory);
        {
            std::lock_guard<std::mutex> lock(resultMutex);
            tickResult = std::move(result);
        }
        // The slot is found by its name at run time, so renaming applyTick breaks the hand-over
        // without a compile error. The queued call runs it on the GUI thread, where widgets may be
        // touched.
        QMetaObject::invokeMethod(this, "applyTick", Qt::QueuedConnection);
    });
}

// Fills the list from the process-wide CORBA object, on the tick's worker thread. False, for a nil
// object or an exception, makes the tick use the fallback rows; an empty list still counts as
// read.
bool DiagnosticWidget::readCorbaParameters(QList<QPair<QString, QString>>& out)
{
    try {
        VELMAR_ORB::VelmarTools_var tools = CorbaMainObjectSingleton::getInstance().GetVelmarTools();
        if (CORBA::is_nil(tools))
            return false;
        // The _var types free the sequence and the object reference on each way out, exceptions
        // included.
        VELMAR_ORB::SeqVelmarDiagParameters_var list = tools->GetVelmarDiagnostic();
        for (CORBA::ULong i = 0; i < list->length(); ++i) {
            const VELMAR_ORB::VelmarDiagParameter& parameter = list[i];
            out.append({QString::fromUtf8(parameter.Ident.in()),
                        QString::fromStdString(anyToString(parameter.Value))});
        }
        return true;
    } catch (...) {
        // Logged as debug lines, never shown: the tick goes on with the fallback rows.
        const std::string text = Velmar::caughtExceptionText(Velmar::FatalLayout::FourLines);
        for (const QString& line : QString::fromLocal8Bit(text.c_str()).split(QLatin1Char('\n')))
            qDebug().noquote() << line;
    }
    // An exception on the third parameter would leave two entries in the list; they are dropped so
    // that a failed read hands over nothing.
    out.clear();
    return false;
}

void DiagnosticWidget::applyTick()
{
    TickResult result;
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        // Moved out and reset under the lock, which is released before any widget work.
        result = std::move(tickResult);
        tickResult = TickResult();
    }
    // Cleared before tickApplied is emitted, so a slot on that signal sees no tick in flight.
    tickRunning = false;
    // Must come before the fallback rows, which copy their states from the labels set here.
    showRedundancy(result);
    if (result.corbaRead) {
        // Parameter 0 goes to row 1, so seven parameters end in row 7 and setCell grows the table
        // from 6 rows to 8.
        for (int i = 0; i < result.parameters.size(); ++i) {
            setCell(i + 1, 0, result.parameters.at(i).first);
            setCell(i + 1, 1, result.parameters.at(i).second);
        }
    } else {
        showFallbackRows(result);
    }
    emit tickApplied();
}

void DiagnosticWidget::showRedundancy(const TickResult& result)
{
    if (!result.connected) {
        localState->setText(QStringLiteral("---"));
        neighbourState->setText(QStringLiteral("---"));
        forceMaster->setEnabled(false);
        yieldMaster->setEnabled(false);
        clearForce->setEnabled(false);
        return;
    }
    // Without a status word the role comes from the server's master flag alone, and all three
    // command buttons stay disabled below.
    if (result.localWord != 0)
        localState->setText(statusText(result.localWord));
    else
        localState->setText(result.master ? tr("Master") : tr("Slave"));
    neighbourState->setText(statusText(result.neighbourWord));
    const bool known = result.localWord != 0;
    // Force and yield exclude each other. With word 0x22 and the master flag set, force is off,
    // yield is on, and clear is on because of the 0x20 bit.
    forceMaster->setEnabled(known && !result.master);
    yieldMaster->setEnabled(known && result.master);
    clearForce->setEnabled(known && (result.localWord & forcedFlag));
}

void DiagnosticWidget::showFallbackRows(const TickResult& result)
{
    setCell(1, 0, QStringLiteral("LocalRedundanceStatus"));
    setCell(1, 1, localState->text());
    setCell(2, 0, QStringLiteral("NeighbourRedundanceStatus"));
    setCell(2, 1, neighbourState->text());
    const QString none = QStringLiteral("---");
    setCell(3, 0, QStringLiteral("TotalMemory"));
    setCell(3, 1, result.memoryRead ? QString::number(result.totalMemory) : none);
    setCell(4, 0, QStringLiteral("UsedMemory"));
    setCell(4, 1, result.memoryRead ? QString::number(result.usedMemory) : none);
}

void DiagnosticWidget::setCell(int row, int column, const QString& text)
{
    if (row >= table->rowCount())
        table->setRowCount(row + 1);
    // A cell never written has no item, so one is created and the table takes ownership; later
    // ticks reuse it and just change its text.
    QTableWidgetItem* item = table->item(row, column);
    if (item)
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

void DiagnosticWidget::forceMasterClicked()
{
    runCommand(forceMasterCommand,
               tr("Make THIS controller the master and hold the role?\n"
                  "The neighbor will be asked to yield via reserv_proto."));
}

void DiagnosticWidget::yieldClicked()
{
    runCommand(yieldCommand, tr("Yield the master role to the neighbor controller?"));
}

void DiagnosticWidget::clearForceClicked()
{
    runCommand(clearForceCommand, tr("Clear the forced mode and return to automatic redundancy?"));
}

void DiagnosticWidget::runCommand(int command, const QString& question)
{
    // A second command would only wait behind the first.
    if (commandRunning)
        return;
    GrpcTagProtocol* client = clientProvider ? clientProvider() : nullptr;
    if (!client)
        return;
    // The states quoted in the question are those of the last applied tick, not freshly read.
    const QString text = question + QStringLiteral("\n\n")
        + tr("Local: %1\nNeighbor: %2").arg(localState->text(), neighbourState->text());
    if (!UserPrompts::askYesNo(this, QMessageBox::Question, tr("Redundancy control"), text))
        return;
    // Set only after the user agrees, so declining leaves the widget ready for the next command.
    commandRunning = true;
    if (commandThread.joinable())
        commandThread.join();
    commandThread = std::thread([this, client, command] {
        QString error;
        const bool accepted = client->setRedundancyCommand(command, error);
        {
            std::lock_guard<std::mutex> lock(resultMutex);
            commandAccepted = accepted;
            commandError = error;
        }
        QMetaObject::invokeMethod(this, "applyCommand", Qt::QueuedConnection);
    });
}

void DiagnosticWidget::applyCommand()
{
    bool accepted = false;
    QString error;
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        accepted = commandAccepted;
        error = commandError;
    }
    // Cleared before the warning and the signal, so a slot on commandAnswered can start the next
    // command.
    commandRunning = false;
    // Acceptance means that the command was queued, not carried out; the new role shows up through
    // later ticks.
    if (accepted) {
        commandResult->setText(tr("Command queued. Watch the status above and the Redundancy log."));
    } else {
        const QString text = tr("Command rejected: %1").arg(error);
        commandResult->setText(text);
        UserPrompts::warning(this, tr("Redundancy control"), text);
    }
    emit commandAnswered();
}
