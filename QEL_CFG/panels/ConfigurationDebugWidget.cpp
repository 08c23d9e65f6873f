/*
 * Builds the debug dialog of one controller around a shared tag list, whose connections, client
 * and check boxes the other pages and the bottom bar reuse. The caller sets the controller, ports
 * and addresses first, then restoreLayout shows the window and starts monitoring; closing stops it
 * and saves the layout. Server calls are posted to one call object as a pair of functions, the
 * call and the handler of its result. A configuration update unchecks the connections and later
 * checks them again through a queue of delayed steps driven by a single timer, with the earlier
 * states kept in the settings file.
 */
#include "ConfigurationDebugWidget.h"

#include "DataProtocolWrap.h"
#include "DiagnosticWidget.h"
#include "GrpcTagProtocol.h"
#include "ProtocolManagementWidget.h"
#include "SerialCalls.h"
#include "TableViewCSV.h"
#include "TagsListWidget.h"
#include "TagSyncProtocol.h"

#include <ConnectCheckBox.h>
#include <DebugLogWidget.h>
#include <DragTabManager.h>
#include <DragTabWidget.h>
#include <ExtQVariant.h>
#include <LogContext.h>
#include <ModbusEmulatorWidget.h>
#include <ModbusServerWidget.h>
#include <iec/IEC104MasterProtocol.h>
#include <items/ConfigurationItem.h>
#include <lists/SortableListBoxInput.h>
#include <manager/ConfigurationManager.h>
#include <models/TagListModel.h>
#include <params/ParamsModel.h>
#include <remote/RemoteNetworkWidget.h>
#include <remote/RemoteShellWidget.h>
#include <tables/DeviceTable.h>
#include <views/CustomSplitter.h>
#include <views/UserPrompts.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The state label is refreshed every 2000 ms. The other three are the waits of the step queue:
// after the boxes are unchecked, before the first is checked again, and between some of the resume
// steps.
constexpr int debugStatePollMs = 2000;
constexpr int debugSuspendPauseMs = 500;
constexpr int debugResumePauseMs = 1000;
constexpr int debugResumeStepMs = 200;

const char* const debugReadyStyle = "QLabel { color: green; font-weight: bold; }";
const char* const debugUpdatingStyle = "QLabel { color: orange; font-weight: bold; }";
const char* const debugGreyStyle = "QLabel { color: gray; font-weight: bold; padding: 2px 5px; }";
const char* const debugRedStyle = "QLabel { color: #f44336; font-weight: bold; padding: 2px 5px; }";
const char* const debugGreenStyle = "QLabel { color: #4CAF50; font-weight: bold; padding: 2px 5px; }";
const char* const debugOrangeStyle = "QLabel { color: #FF9800; font-weight: bold; padding: 2px 5px; }";

// Keys of the saved layout. closeEvent writes them and restoreLayout reads them, so renaming one
// makes users lose that part of their layout.
const char* const debugColumnsKey = "tagList/columns";
const char* const debugSplitter1Key = "tagList/splitter1sizes";
const char* const debugSplitter2Key = "tagList/splitter2sizes";
const char* const debugDeviceSplitterKey = "tagList/debugWidgetSplitter";
const char* const debugGeometryKey = "tagList/windowGeometry";

// The connection boxes in the order suspend stores them.
enum DebugConnection { DebugTagSync, DebugIec104, DebugMessages, DebugGrpc, DebugConnectionCount };

// Indexed by DebugConnection, so the entries must stay in the order of the enum. Suspend writes
// these keys and resume removes them.
const char* const debugWasActiveKeys[DebugConnectionCount] = {
    "configUpdate/tagSyncWasActive", "configUpdate/iec104WasActive", "configUpdate/messagesWasActive",
    "configUpdate/grpcWasActive"};

// Also indexed by DebugConnection; a new connection needs an entry here, in the key table and in
// connectionBox.
const char* const debugSuspendLines[DebugConnectionCount] = {
    "TagSync suspended for configuration update", "IEC104 suspended for configuration update",
    "Messages protocol suspended for configuration update",
    "gRPC VelmarConnect suspended for configuration update"};

// Resume order; the buffer (-1: none) reloads its table before its box is
// checked.
struct DebugResumeStep
{
    // Index into the active and pending arrays, and the argument for connectionBox.
    DebugConnection connection;
    int buffer;
    const char* line;
    // The wait before whichever step is queued next, be it another connection or the closing one
    // that shows "Ready".
    int pauseAfterMs;
};

// With all four connections active, messages come back 1000 ms after resume is called, IEC 104 at
// 1200 ms, TagSync at 1400 ms, and gRPC and the "Ready" label directly after it, as their waits
// are 0.
const DebugResumeStep debugResumeSteps[] = {
    {DebugMessages, -1, "Messages protocol resumed after configuration update", debugResumeStepMs},
    {DebugIec104, -1, "IEC104 resumed after configuration update", debugResumeStepMs},
    {DebugTagSync, 1, "TagSync resumed after configuration update", 0},
    {DebugGrpc, 2, "gRPC VelmarConnect resumed after configuration update", 0},
};

QString debugKey(const char* key)
{
    return QString::fromLatin1(key);
}

QPushButton* debugStateButton(const QString& text, const QString& toolTip, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(toolTip);
    button->setStyleSheet(QString::fromLatin1(style));
    button->setMaximumWidth(60);
    return button;
}

// The row is built without a parent; its widgets move to the right parent once the row is put into
// a page or group. The stretch at the end keeps them on the left at their own size.
QHBoxLayout* debugRow(const QList<QWidget*>& widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

// The order matters: the tag list comes first because the later pages, selectors and the bottom
// bar take widgets or clients from it, and the buttons must exist before they are connected at the
// end.
ConfigurationDebugWidget::ConfigurationDebugWidget(QWidget* parent)
    : QDialog(parent)
{
    // Created without a parent, so the destructor deletes it by hand.
    m_settings = new QSettings(QString::fromLatin1(ConfigurationManager::SettingsFile), QSettings::IniFormat);
    LogContext::defaultContext().setLevel(7);

    m_tagsList = new TagsListWidget(this);
    m_titlePrefix = tr("Debug configuration");
    setWindowTitle(m_titlePrefix);

    m_tabManager = new DragTabManager(this);
    m_tabManager->setStaysOnTop(false);
    // The holder returned here gets the pages below and is the widget the dialog's layout shows.
    m_tabs = m_tabManager->widgetForIndex(-1);
    m_logTabs = new QTabWidget(this);
    m_deviceSplitter = new CustomSplitter(this);
    m_deviceSplitter->setOrientation(Qt::Vertical);
    m_headersList = new SortableListBoxInput(false, true, this);
    m_headersList->setFixedWidth(150);

    m_ipSelector = new QComboBox(this);
    // Filled before the signals are connected below, so this first address does not run the tag
    // list's slot. The same holds for the initial check of the time box.
    m_ipSelector->addItem(QStringLiteral("127.0.0.1"));
    m_ipSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_portSelector104 = new QComboBox(this);
    m_syncTimeBox = new QCheckBox(QStringLiteral("Синхронизировать время, команда 103"), this);
    m_syncTimeBox->setChecked(true);
    m_interrogationSpin = new QSpinBox(this);
    m_interrogationSpin->setMaximum(3600);
    m_interrogationSpin->setValue(0);
    // The selectors belong to this dialog and are placed on its pages, but the tag list works with
    // them, so it gets them before any signal can reach it.
    m_tagsList->setIpSelector(m_ipSelector);
    m_tagsList->setPortSelector104(m_portSelector104);
    m_tagsList->setSyncTimeBox(m_syncTimeBox);
    m_tagsList->setInterrogationSpin(m_interrogationSpin);
    connect(m_ipSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), m_tagsList,
            &TagsListWidget::IPSelectTagSyncAnd104Changed);
    connect(m_portSelector104, QOverload<int>::of(&QComboBox::currentIndexChanged), m_tagsList,
            &TagsListWidget::portSelect104Changed);
    connect(m_syncTimeBox, &QCheckBox::stateChanged, m_tagsList, &TagsListWidget::SyncTime104Changed);

    m_sendButton = new QPushButton(tr("Send command"), this);
    m_addressBox = new QSpinBox(this);
    // A three-byte information object address.
    m_addressBox->setRange(-1, 0xFFFFFF);
    m_valueEdit = new QLineEdit(this);
    m_typeBox = new QComboBox(this);
    // The visible text is translated; the item data is the fixed type name that sendTC passes on.
    // Change the text freely, but not the data.
    m_typeBox->addItem(tr("45: TC_SC_NA, bool"), QStringLiteral("TC_SC_NA"));
    m_typeBox->addItem(tr("46: TC_DC_NA, byte"), QStringLiteral("TC_DC_NA"));
    m_typeBox->addItem(tr("47: TC_RC_NA, byte"), QStringLiteral("TC_RC_NA"));
    m_typeBox->addItem(tr("48: TC_SE_NA, short"), QStringLiteral("TC_SE_NA"));
    m_typeBox->addItem(tr("50: TC_SE_NC, float"), QStringLiteral("TC_SE_NC"));
    m_durationBox = new QComboBox(this);
    // sendTC sends the position in this list, from 0 for "no" to 3 for "persistent", so the order
    // is part of the command.
    m_durationBox->addItems({tr("no"), tr("short pulse"), tr("long pulse"), tr("persistent")});

    m_modbusClient = new ModbusEmulatorWidget(this);
    m_modbusEmulator = new ModbusServerWidget(this);
    connect(m_modbusEmulator, &ModbusServerWidget::generate, this, &ConfigurationDebugWidget::generateModbus);
    QWidget* messagesPage = m_tagsList->createMessagesPage(this);
    m_shellPanel = new RemoteShellWidget(m_ipSelector, this);
    m_networkPanel = new RemoteNetworkWidget(m_ipSelector, this);
    m_deviceSplitter->addWidget(m_shellPanel);
    m_deviceSplitter->addWidget(m_networkPanel);
    QWidget* logPage = m_tagsList->createLogPage(this);
    // The tag list is asked anew at each call instead of keeping the client pointer, and the
    // result is null once the destructor has cleared m_tagsList.
    const auto client = [this]() -> GrpcTagProtocol* { return m_tagsList ? m_tagsList->grpcClient() : nullptr; };
    m_diagnostics = new DiagnosticWidget(this);
    m_diagnostics->setClientProvider(client);
    m_diagnostics->setTagSyncConnected([this] { return m_tagsList && m_tagsList->tagSyncClient()->isConnected(); });
    m_protocols = new ProtocolManagementWidget(this);
    m_protocols->setClientProvider(client);

    addTab(m_tagsList, tr("Tags list"));
    addTab(logPage, tr("Tags log"));
    // This call also makes the gRPC port box and the test button, so it has to run before the test
    // button is connected.
    addTab(createPreferencesPage(), tr("Preferences"));
    // The index is kept because openDebugLog asks the tab manager which widget holds this tab in
    // order to enable or disable it.
    m_logTabIndex = m_tabs->addTab(m_logTabs, tr("Debug logs"));
    addTab(m_deviceSplitter, tr("Device control"));
    addTab(m_modbusClient, tr("Modbus client"));
    addTab(m_modbusEmulator, tr("Modbus emulator"));
    addTab(messagesPage, tr("Messages"));
    addTab(m_diagnostics, tr("PLC Diagnostic"));
    addTab(m_protocols, tr("Protocol management"));

    auto* layout = new QVBoxLayout(this);
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_tabs, 1);
    // Creates the close, start, stop and pause buttons that are connected further down.
    layout->addLayout(createBottomBar(), 0);

    m_calls = new SerialCalls(this);
    m_stateTimer = new QTimer(this);
    m_stateTimer->setInterval(debugStatePollMs);
    m_stepTimer = new QTimer(this);
    // Single shot, because the waits differ: runNextStep starts it again with the delay of the
    // next step.
    m_stepTimer->setSingleShot(true);
    // A coarse timer may fire a pause short.
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_stepTimer, &QTimer::timeout, this, &ConfigurationDebugWidget::runNextStep);

    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_sendButton, &QPushButton::clicked, this, &ConfigurationDebugWidget::sendTC);
    connect(m_testButton, &QPushButton::clicked, this, &ConfigurationDebugWidget::testGrpcCall);
    connect(m_startButton, &QPushButton::clicked, this, &ConfigurationDebugWidget::onVelmarStart);
    connect(m_stopButton, &QPushButton::clicked, this, &ConfigurationDebugWidget::onVelmarStop);
    connect(m_pauseButton, &QPushButton::clicked, this, &ConfigurationDebugWidget::onVelmarPause);
    connect(m_stateTimer, &QTimer::timeout, this, &ConfigurationDebugWidget::updateVelmarStateIndicator);
    // The first poll comes one interval later; until then the label keeps the "Unknown" set by
    // createBottomBar, unless another query answers sooner.
    m_stateTimer->start();
    connect(m_headersList, QOverload<const QVariant&>::of(&SortableListBoxInput::checkedChanged), this,
            &ConfigurationDebugWidget::headersListChanged);
    connect(m_tagsList->tagView()->verticalScrollBar(), &QScrollBar::valueChanged, m_tagsList,
            &TagsListWidget::scrolled);
    connect(m_tagsList->tagView()->horizontalHeader(), &QHeaderView::sectionClicked, m_tagsList,
            &TagsListWidget::scrolled);
    connect(m_tagsList, &TagsListWidget::highlight, this, &ConfigurationDebugWidget::highlight);

    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1000, 600);
}

// Takes the window apart in order of dependence instead of leaving it to the child order of Qt.
// Both timers stop first, so no poll or resume step starts while the members go.
ConfigurationDebugWidget::~ConfigurationDebugWidget()
{
    m_stateTimer->stop();
    m_stepTimer->stop();
    // The calls, the diagnostics and the protocol tab use the tag list's
    // client: they end before the tag list goes.
    m_calls->stop();
    delete m_calls;
    m_calls = nullptr;
    // Torn-off windows give their pages back to this dialog first, so that
    // every page goes with it.
    m_tabManager->closeAll();
    // The diagnostics and protocol pages reach the client through functions that use this dialog
    // and the tag list, so they are deleted while both still exist.
    delete m_diagnostics;
    m_diagnostics = nullptr;
    delete m_protocols;
    m_protocols = nullptr;
    delete m_tagsList;
    m_tagsList = nullptr;
    delete m_settings;
    m_settings = nullptr;
}

void ConfigurationDebugWidget::addTab(QWidget* page, const QString& title)
{
    m_tabs->addTab(page, title);
}

// Places the selectors made in the constructor, which move from the dialog to this page with their
// rows, and creates the gRPC test controls itself.
QWidget* ConfigurationDebugWidget::createPreferencesPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(debugRow({new QLabel(tr("Visible headers:"), page), m_headersList}));

    auto* settings104 = new QGroupBox(tr("104 settings:"), page);
    auto* row104 = debugRow({new QLabel(tr("Port:"), settings104), m_portSelector104, m_syncTimeBox,
                             new QLabel(tr("GI interval:"), settings104), m_interrogationSpin});
    settings104->setLayout(row104);
    layout->addWidget(settings104);

    auto* view = new QGroupBox(tr("View settings"), page);
    view->setLayout(debugRow({new QLabel(tr("Show integers how: "), view), m_tagsList->numberBaseSelector()}));
    layout->addWidget(view);

    auto* telecontrol = new QGroupBox(tr("Telecontrol"), page);
    telecontrol->setLayout(debugRow({m_sendButton, new QLabel(tr("Address:"), telecontrol), m_addressBox,
                                     new QLabel(tr("Value:"), telecontrol), m_valueEdit,
                                     new QLabel(tr("Type:"), telecontrol), m_typeBox,
                                     new QLabel(tr("Duration:"), telecontrol), m_durationBox}));
    layout->addWidget(telecontrol);
    // The stretch stands before the gRPC group, which therefore sits at the bottom of the page,
    // apart from the other groups.
    layout->addStretch();

    auto* grpcTest = new QGroupBox(tr("gRPC Test"), page);
    // This port serves testGrpcCall only; setSyncPorts gives the tag list its own port and leaves
    // this box alone.
    m_grpcPortBox = new QSpinBox(grpcTest);
    m_grpcPortBox->setRange(1, 65535);
    m_grpcPortBox->setValue(50051);
    m_testButton = new QPushButton(tr("Test gRPC SayHello"), grpcTest);
    grpcTest->setLayout(debugRow({new QLabel(tr("gRPC Port:"), grpcTest), m_grpcPortBox, m_testButton}));
    layout->addWidget(grpcTest);
    return page;
}

// Needs the tag list, whose labels and connection boxes it places. Those four boxes are the ones
// that suspend and resume uncheck and check.
QLayout* ConfigurationDebugWidget::createBottomBar()
{
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_ipSelector);
    bar->addWidget(m_tagsList->versionLabel());
    bar->addWidget(m_tagsList->loadLabel());
    bar->addWidget(m_tagsList->updateLabel());
    m_configLabel = new QLabel(tr("Config: Ready"), this);
    m_configLabel->setStyleSheet(QString::fromLatin1(debugReadyStyle));
    bar->addWidget(m_configLabel);
    bar->addWidget(new QLabel(QStringLiteral(" | Velmar:"), this));
    m_stateLabel = new QLabel(this);
    // Set through the helper so that the label has its minimum width from the start.
    setStateLabel(tr("Unknown"), debugGreyStyle);
    bar->addWidget(m_stateLabel);
    m_startButton = debugStateButton(tr("Start"), tr("Start Velmar protocols"),
                                     "QPushButton { background-color: #4CAF50; color: white; }", this);
    m_stopButton = debugStateButton(tr("Stop"), tr("Stop Velmar protocols"),
                                    "QPushButton { background-color: #f44336; color: white; }", this);
    m_pauseButton = debugStateButton(tr("Pause"), tr("Pause Velmar protocols"),
                                     "QPushButton { background-color: #FF9800; color: white; }", this);
    bar->addWidget(m_startButton);
    bar->addWidget(m_stopButton);
    bar->addWidget(m_pauseButton);
    bar->addStretch();
    bar->addWidget(m_tagsList->iec104Box());
    bar->addWidget(m_tagsList->tagSyncBox());
    bar->addWidget(m_tagsList->messagesBox());
    bar->addWidget(m_tagsList->velmarGrpcBox());
    m_closeButton = new QPushButton(tr("Close"), this);
    bar->addWidget(m_closeButton);
    return bar;
}

// --- the window's calls ------------------------------------------------------

void ConfigurationDebugWidget::setPlc(ConfigurationItem* item)
{
    // The item is only remembered and is not owned. The title and the device panels take their
    // data from it in restoreLayout, so call this first.
    m_plc = item;
    m_tagsList->setConfigurationItem(item);
}

// The messages port becomes the gRPC port of the tag list.
void ConfigurationDebugWidget::setSyncPorts(int tagSyncPort, int messagesPort)
{
    m_tagsList->setTagSyncPort(tagSyncPort);
    m_tagsList->setGrpcPort(messagesPort);
}

void ConfigurationDebugWidget::setIpList(const QStringList& addresses)
{
    // Without the blocker, clearing and refilling would run the tag list's address slot for each
    // change of index.
    const QSignalBlocker blocker(m_ipSelector);
    // The choice is kept by position, not by address: index 2 stays 2 in a list of three but
    // becomes 0 in a list of two, and after an equally long list the same row may show another
    // address.
    const int index = m_ipSelector->currentIndex();
    m_ipSelector->clear();
    m_ipSelector->addItems(addresses);
    // A shorter list than before starts at its first address, not at none.
    m_ipSelector->setCurrentIndex(index >= 0 && index < addresses.size() ? index : 0);
}

void ConfigurationDebugWidget::setCorbaPort(int port)
{
    m_tagsList->setCorbaPort(port);
}

void ConfigurationDebugWidget::setIec104Settings(const QVariantMap& settings, const QStringList& ports)
{
    // The settings go in before the ports, because refilling the port box is not blocked here and
    // can run the tag list's port slot.
    m_tagsList->setIec104Settings(settings);
    m_portSelector104->clear();
    m_portSelector104->addItems(ports);
}

// Replaces the journal tabs with one viewer for each key of the map. An empty map leaves no
// viewers, and the tab is disabled with a tooltip that gives the reason.
void ConfigurationDebugWidget::openDebugLog(const ExtQVariant& journals)
{
    removeLogTabs();
    // The manager is asked for the holder because the tab may have been torn off into another
    // window; with no holder only the viewers are rebuilt.
    DragTabWidget* holder = m_tabManager->widgetForIndex(m_logTabIndex);
    const QStringList names = journals.keys();
    if (holder) {
        holder->setTabEnabled(m_logTabIndex, !names.isEmpty());
        holder->setTabToolTip(m_logTabIndex, names.isEmpty() ? tr("Debug logs are disabled in PLC conf.") : QString());
    }
    for (const QString& name : names) {
        const ExtQVariant& journal = journals.value(name);
        auto* viewer = new DebugLogWidget(this);
        viewer->setDeviceParams(journal, m_ipSelector);
        m_logTabs->addTab(viewer, journal.value(QStringLiteral("title")).scalarText());
    }
}

void ConfigurationDebugWidget::removeLogTabs()
{
    // Taking a tab out does not delete its page, so each viewer is deleted by hand. Index 0 is
    // used each time because the remaining tabs move down.
    while (m_logTabs->count() > 0) {
        QWidget* viewer = m_logTabs->widget(0);
        m_logTabs->removeTab(0);
        delete viewer;
    }
}

void ConfigurationDebugWidget::startTableChanges()
{
    m_tagsList->startTableChanges();
}

QString ConfigurationDebugWidget::currentAddress() const
{
    return m_ipSelector->currentText();
}

// --- layout ------------------------------------------------------------------

void ConfigurationDebugWidget::restoreLayout()
{
    // With no controller set, the title ends after the dash.
    const QString title = m_plc ? m_plc->value(QStringLiteral("title")).toString() : QString();
    setWindowTitle(m_titlePrefix + QStringLiteral(" - ") + title);

    QStringList titles;
    if (TagListModel* model = m_tagsList->tagListModel()) {
        // Columns from rw_mode on are not offered in the list. With rw_mode at column 8, titles 0
        // to 7 are listed; without such a column, all of them are.
        const int rwColumn = model->deviceTable()->columnIndex(QStringLiteral("rw_mode"));
        const int end = rwColumn >= 0 ? rwColumn : model->columnCount();
        for (int column = 0; column < end; ++column)
            titles << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    m_headersList->clear();
    m_headersList->setItems(titles);
    // With nothing saved yet, all titles count as checked. The saved names are matched against
    // titles of the current model, so the items have to be set first.
    m_headersList->setCheckedItems(m_settings->value(debugKey(debugColumnsKey), titles).toStringList());
    headersListChanged();

    m_tagsList->messagesBox()->setVisible(true);
    // The splitters belong to the tag list and are found by object name; one that is not found is
    // skipped here and when saving.
    if (auto* splitter = m_tagsList->findChild<CustomSplitter*>(QStringLiteral("splitter1")))
        splitter->restoreSizes(m_settings->value(debugKey(debugSplitter1Key)));
    if (auto* splitter = m_tagsList->findChild<CustomSplitter*>(QStringLiteral("splitter2")))
        splitter->restoreSizes(m_settings->value(debugKey(debugSplitter2Key)));
    m_deviceSplitter->restoreSizes(m_settings->value(debugKey(debugDeviceSplitterKey)));
    // Restored before show, so the window opens in its old place. With nothing saved, the call
    // changes nothing and the constructor's size stays.
    restoreGeometry(m_settings->value(debugKey(debugGeometryKey)).toByteArray());
    // A window restored as minimized would seem not to open, so it is shown maximized instead.
    if (windowState() & Qt::WindowMinimized)
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);

    show();
    // Started at every opening, as the counterpart of stopMonitoring in closeEvent.
    m_tagsList->startMonitoring();

    // Exported again at each opening, so the shell and network panels get the controller's current
    // parameters.
    if (m_plc && m_plc->paramsModel()) {
        const ExtQVariant parameters = m_plc->paramsModel()->exportToVariant(false);
        m_shellPanel->setDevice(parameters);
        m_networkPanel->setDevice(parameters);
    }
}

// Applies the check states to both views by position, state 0 to column 0 and so on. A column
// without a state is hidden: with 8 states and 10 columns, columns 8 and 9 do not show.
void ConfigurationDebugWidget::headersListChanged()
{
    const QVariantList states = m_headersList->checkStates().toList();
    for (TableViewCSV* view : {m_tagsList->tagView(), m_tagsList->logView()}) {
        // A view may have no model yet; it is skipped.
        if (!view || !view->model())
            continue;
        const int columns = view->model()->columnCount();
        for (int column = 0; column < columns; ++column)
            view->setColumnHidden(column, !(column < states.size() && states.at(column).toBool()));
    }
}

void ConfigurationDebugWidget::reject()
{
    // Escape closes like the window's close button: monitoring stops and
    // the layout is kept.
    close();
}

// Leaves out the handler of QDialog on purpose, since that one calls reject(), which here calls
// close() again.
void ConfigurationDebugWidget::closeEvent(QCloseEvent* event)
{
    m_tagsList->stopMonitoring();
    // The viewers do not survive a close; openDebugLog has to be called again before the next
    // opening.
    removeLogTabs();
    m_modbusEmulator->deleteServers();
    m_modbusEmulator->deleteClients();
    // Only a visible window saves its layout, so closing one that is already hidden does not
    // overwrite the stored values.
    if (isVisible()) {
        m_settings->setValue(debugKey(debugColumnsKey), m_headersList->checkedItems());
        if (auto* splitter = m_tagsList->findChild<CustomSplitter*>(QStringLiteral("splitter1")))
            m_settings->setValue(debugKey(debugSplitter1Key), splitter->saveSizes());
        if (auto* splitter = m_tagsList->findChild<CustomSplitter*>(QStringLiteral("splitter2")))
            m_settings->setValue(debugKey(debugSplitter2Key), splitter->saveSizes());
        m_settings->setValue(debugKey(debugDeviceSplitterKey), m_deviceSplitter->saveSizes());
        m_settings->setValue(debugKey(debugGeometryKey), saveGeometry());
        m_settings->sync();
    }
    event->accept();
}

// --- telecontrol -------------------------------------------------------------

void ConfigurationDebugWidget::sendTC()
{
    // Without a tag model the button does nothing. Otherwise the value goes out as the text typed:
    // address 100, value 1, the first type and no pulse give (100, "TC_SC_NA", "1", 0).
    if (!m_tagsList->tagListModel())
        return;
    m_tagsList->iec104Master()->sendTelecontrol(m_addressBox->value(), m_typeBox->currentData().toString(),
                                                QVariant(m_valueEdit->text()), m_durationBox->currentIndex());
}

// --- runtime server ----------------------------------------------------------

GrpcTagProtocol* ConfigurationDebugWidget::connectedClient() const
{
    // A missing client and a disconnected one both come back as null, so callers need one test.
    GrpcTagProtocol* client = m_tagsList->grpcClient();
    return client && client->isConnected() ? client : nullptr;
}

void ConfigurationDebugWidget::onVelmarStart()
{
    // The codes sent are those that showVelmarState reads back: 0 stopped, 1 running, 2 paused.
    sendVelmarState(1, QStringLiteral("[Velmar] Start command sent successfully"), tr("Failed to start Velmar"));
}

void ConfigurationDebugWidget::onVelmarPause()
{
    sendVelmarState(2, QStringLiteral("[Velmar] Pause command sent successfully"), tr("Failed to pause Velmar"));
}

void ConfigurationDebugWidget::onVelmarStop()
{
    // Checked before the question, so nobody confirms a stop that cannot be sent. sendVelmarState
    // checks again, as the connection may drop while the question is open.
    if (!connectedClient()) {
        UserPrompts::warning(this, tr("Error"), tr("Not connected to Velmar server via gRPC"));
        return;
    }
    if (!UserPrompts::askYesNo(this, QMessageBox::Question, tr("Confirm"), tr("Are you sure you want to stop Velmar?")))
        return;
    sendVelmarState(0, QStringLiteral("[Velmar] Stop command sent successfully"), tr("Failed to stop Velmar"));
}

void ConfigurationDebugWidget::sendVelmarState(int status, const QString& done, const QString& failed)
{
    GrpcTagProtocol* client = connectedClient();
    if (!client) {
        UserPrompts::warning(this, tr("Error"), tr("Not connected to Velmar server via gRPC"));
        return;
    }
    // The call holds the bare client pointer, which is why the destructor stops the calls before
    // it deletes the tag list.
    m_calls->post([client, status] { return client->setVelmarState(status); },
                  [this, done, failed](bool ok) {
                      if (ok) {
                          qDebug().noquote() << done;
                          // Queued even if a poll is still waiting, because that poll may have
                          // read the state from before the command.
                          queueStateQuery();
                          emit velmarCommandApplied();
                          return;
                      }
                      // The box runs an event loop that may see this panel go.
                      const QPointer<ConfigurationDebugWidget> self(this);
                      UserPrompts::warning(this, tr("Error"), failed);
                      // The signal follows failure as well as success, here once the box is
                      // closed. A command refused for lack of a connection does not emit it.
                      if (self)
                          emit velmarCommandApplied();
                  });
}

void ConfigurationDebugWidget::updateVelmarStateIndicator()
{
    // A poll while the last one still waits for a slow server adds nothing.
    if (!m_stateQueryQueued)
        queueStateQuery();
}

// Emits velmarStateShown in either case: at once when offline, otherwise when the answer arrives.
void ConfigurationDebugWidget::queueStateQuery()
{
    GrpcTagProtocol* client = connectedClient();
    if (!client) {
        setStateLabel(tr("Offline"), debugGreyStyle);
        emit velmarStateShown();
        return;
    }
    // Holds back the timer's polls until an answer has come; the handler below clears it.
    m_stateQueryQueued = true;
    m_calls->post([client] { return client->getVelmarStatus(); },
                  [this](int status) {
                      m_stateQueryQueued = false;
                      qDebug() << "[Velmar] Current status from server:" << status;
                      showVelmarState(status);
                      emit velmarStateShown();
                  });
}

void ConfigurationDebugWidget::setStateLabel(const QString& text, const char* style)
{
    m_stateLabel->setText(text);
    m_stateLabel->setStyleSheet(QString::fromLatin1(style));
    // At least 70 pixels, and never narrower than the text: a crowded bar
    // gives every widget its minimum only.
    m_stateLabel->ensurePolished();
    // ensurePolished comes first, so that bold type and padding from the style sheet just set
    // count in the size hint. A text with a hint of 95 gives 95, one of 40 gives 70.
    m_stateLabel->setMinimumWidth(std::max(70, m_stateLabel->sizeHint().width()));
}

void ConfigurationDebugWidget::showVelmarState(int status)
{
    switch (status) {
    case 0:
        setStateLabel(tr("Stopped"), debugRedStyle);
        break;
    case 1:
        setStateLabel(tr("Running"), debugGreenStyle);
        break;
    case 2:
        setStateLabel(tr("Paused"), debugOrangeStyle);
        break;
    // Every other code, whatever its cause, is shown as unknown.
    default:
        setStateLabel(tr("Unknown"), debugGreyStyle);
        break;
    }
}

// Tries a greeting call to the chosen address and test port. It does not use the tag list's
// client, so it also works while that is disconnected.
void ConfigurationDebugWidget::testGrpcCall()
{
    const QString target = GrpcTagProtocol::target(m_ipSelector->currentText(), m_grpcPortBox->value());
    qDebug().noquote() << "[gRPC] Testing connection to" << target;
    // The target is copied into the call, so later changes of the address or port do not affect a
    // test under way.
    m_calls->post([target] { return callSayHello(target); },
                  [this](const HelloResult& result) {
                      // The message boxes below run an event loop in which this dialog may be
                      // deleted; the pointer tells whether the signal can still be emitted.
                      const QPointer<ConfigurationDebugWidget> self(this);
                      switch (result.outcome) {
                      case HelloResult::Success:
                          qDebug().noquote() << "[gRPC] Success:" << result.text;
                          UserPrompts::information(this, tr("gRPC Test Success"),
                                                   tr("Response from server:\n%1").arg(result.text));
                          break;
                      case HelloResult::Failure:
                          qDebug().noquote() << "[gRPC] Failed:" << result.text;
                          UserPrompts::warning(this, tr("gRPC Test Failed"), result.text);
                          break;
                      case HelloResult::Exception:
                          qDebug().noquote() << "[gRPC] Exception:" << result.text;
                          UserPrompts::critical(this, tr("gRPC Exception"), result.text);
                          break;
                      }
                      if (self)
                          emit grpcTestFinished();
                  });
}

// --- configuration update ----------------------------------------------------

void ConfigurationDebugWidget::suspendForConfigUpdate()
{
    // A resume not finished yet: its remaining boxes count as active.
    m_stepTimer->stop();
    // This also drops the waiting "Ready" step and its signal, so the label set next is not
    // overwritten by an older resume.
    m_steps.clear();

    m_configLabel->setText(tr("Config: Updating..."));
    m_configLabel->setStyleSheet(QString::fromLatin1(debugUpdatingStyle));
    for (int i = 0; i < DebugConnectionCount; ++i) {
        // If a resume was interrupted before it reached TagSync, that box is still unchecked but
        // its pending flag is set, so it is stored as active and comes back after this update.
        const bool active = connectionBox(i)->isChecked() || m_resumePending[i];
        m_resumePending[i] = false;
        m_settings->setValue(debugKey(debugWasActiveKeys[i]), active);
    }
    // The states are on disk before the first connection is cut. Storing them in a loop of their
    // own also means that unchecking one box cannot change what is stored for another.
    m_settings->sync();
    for (int i = 0; i < DebugConnectionCount; ++i) {
        ConnectCheckBox* box = connectionBox(i);
        if (!box->isChecked())
            continue;
        box->setChecked(false);
        qDebug().noquote() << debugSuspendLines[i];
    }
    // Lets events already posted by the unchecking run before the pause starts.
    QCoreApplication::processEvents();
    // Callers learn from this signal, about 500 ms later, that the connections have had time to
    // close; the function itself returns before that.
    queueStep(debugSuspendPauseMs, [this] { emit configUpdateSuspended(); });
}

// Reads the stored states and removes them, so they serve one resume only. With none stored,
// nothing is checked, but the closing step still comes after 1000 ms.
void ConfigurationDebugWidget::resumeAfterConfigUpdate()
{
    bool active[DebugConnectionCount];
    for (int i = 0; i < DebugConnectionCount; ++i) {
        const QString key = debugKey(debugWasActiveKeys[i]);
        active[i] = m_settings->value(key, false).toBool();
        m_settings->remove(key);
        // Marks the box as still to be checked, so that a suspend arriving before its step does
        // not lose it.
        m_resumePending[i] = active[i];
    }
    m_settings->sync();

    // Each step waits for the pauses before it: 1000 ms first, 200 ms after
    // the messages and the IEC 104 steps.
    int delay = debugResumePauseMs;
    for (const DebugResumeStep& step : debugResumeSteps) {
        // A skipped connection adds no pause: with IEC 104 alone, it returns at 1000 ms and
        // "Ready" follows at 1200 ms.
        if (!active[step.connection])
            continue;
        queueStep(delay, [this, step] {
            // From here on the box itself shows that the connection is active.
            m_resumePending[step.connection] = false;
            if (step.buffer >= 0)
                m_tagsList->buffer(step.buffer)->tableChanged();
            connectionBox(step.connection)->setChecked(true);
            qDebug().noquote() << step.line;
        });
        delay = step.pauseAfterMs;
    }
    // Queued even when no connection was active, so configUpdateResumed follows unless a new
    // suspend clears the queue.
    queueStep(delay, [this] {
        m_configLabel->setText(tr("Config: Ready"));
        m_configLabel->setStyleSheet(QString::fromLatin1(debugReadyStyle));
        emit configUpdateResumed();
    });
}

ConnectCheckBox* ConfigurationDebugWidget::connectionBox(int connection) const
{
    switch (connection) {
    case DebugTagSync:
        return m_tagsList->tagSyncBox();
    case DebugIec104:
        return m_tagsList->iec104Box();
    case DebugMessages:
        return m_tagsList->messagesBox();
    // The gRPC box is the default, so any number but the first three leads to it; a new connection
    // needs a case of its own.
    default:
        return m_tagsList->velmarGrpcBox();
    }
}

// The last step leaves the queue before it runs, so a listener of configUpdateSuspended or
// configUpdateResumed already sees false here if nothing else was queued.
bool ConfigurationDebugWidget::configUpdatePending() const
{
    return !m_steps.isEmpty() || m_stepTimer->isActive();
}

// The delay counts from the step before, not from this call: steps queued with 1000 and 200 run
// after 1000 and 1200 ms.
void ConfigurationDebugWidget::queueStep(int delayMs, std::function<void()> run)
{
    m_steps.append({delayMs, std::move(run)});
    // Only the first step starts the timer; later ones are started by runNextStep, so a wait under
    // way is not restarted.
    if (!m_stepTimer->isActive() && m_steps.size() == 1)
        m_stepTimer->start(delayMs);
}

void ConfigurationDebugWidget::runNextStep()
{
    if (m_steps.isEmpty())
        return;
    // Taken out as a copy, because running it may end in a suspend that clears the list while the
    // step is still executing.
    const Step step = m_steps.takeFirst();
    // Started before the step runs, so its duration does not lengthen the next wait, and a suspend
    // made from inside the step can stop the timer again.
    if (!m_steps.isEmpty())
        m_stepTimer->start(m_steps.first().delayMs);
    step.run();
}
