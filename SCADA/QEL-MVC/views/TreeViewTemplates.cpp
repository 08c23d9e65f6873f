/*
 * Manages device templates below protocol nodes and fills new OPC templates from a server's tags.
 * BrowseOPC opens a dialog whose two signals drive the rest: BrowseOPCclick fetches the tag tree
 * and shows it, AppendOPCclick turns the ticked tags into rows of a new template. The fetch runs
 * in runBrowse on a detached thread, which shares with the GUI thread just a BrowseJob guarded by
 * its mutex; widgets are touched on the GUI thread alone. updateActions follows the current node
 * and decides which actions apply.
 */
#include "views/TreeViewTemplates.h"

#include "models/FileNameId.h"
#include "models/TreeModelTemplates.h"
#include "opc/OPCBrowser.h"
#include "opc/OpcTagSource.h"
#include "views/UserPrompts.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/CommonTreeModel.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* const kOpcTemplateDefinition = "OPCClient-template";
// The OPC browser's property holding the id path of its protocol node.
const char* const kOpcNodeProperty = "templateNode";

// Shared by all views of this class. BrowseOPCclick copies it when a browse starts, so a later
// change does not affect one that is already running.
int browseLimitMs = 10000;

// One browse, run on a thread of its own: the ORB may take very long to
// unpack a deep answer (the time doubles with each level). A browse that
// overruns the limit is left to finish there; its answer is dropped.
struct BrowseJob
{
    // Guards the fields below, which the worker writes and the GUI thread reads.
    std::mutex mutex;
    bool done = false;
    bool answered = false;
    // Stays empty when the browse ended without a message; BrowseOPCclick then shows no warning.
    QString error;
    std::vector<OPCBrowser::TagNode> tags;

    bool isDone()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// Thread body of one browse. It collects the outcome in locals and takes the lock just to hand it
// over, so isDone on the GUI thread never waits for the server. The shared pointers keep job and
// source alive even when the waiting slot has long returned.
void runBrowse(const std::shared_ptr<BrowseJob>& job, const std::shared_ptr<OpcTagSource>& source,
               const QString& address, const QString& serverName)
{
    // No failure of the runtime server may end the program.
    QString error;
    bool answered = false;
    std::vector<OPCBrowser::TagNode> tags;
    const QString failed = TreeViewTemplates::tr("The runtime server failed to browse the OPC server: %1");
    try {
        // The caller of browse owns the returned tree; readAnswer copies what is needed into tags
        // before the tree is released here.
        std::unique_ptr<VELMAR_ORB::OPCTags> root(source->browse(address, serverName, &error));
        if (root) {
            answered = true;
            tags = OPCBrowser::readAnswer(*root);
        }
    } catch (const CORBA::Exception& e) {
        error = failed.arg(QString::fromLatin1(e._name()));
    } catch (const omniORB::fatalException& e) {
        // omniORB's fatalException is not derived from CORBA::Exception, so it needs a handler of
        // its own.
        error = failed.arg(QString::fromLocal8Bit(e.errmsg()));
    } catch (const std::exception& e) {
        error = failed.arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // An exception that leaves a thread's function terminates the process, hence the catch for
        // everything else.
        error = failed.arg(QStringLiteral("?"));
    }
    // All four fields change under one lock, so a reader that finds done set also sees the
    // matching answer, error and tags.
    const std::lock_guard<std::mutex> lock(job->mutex);
    job->answered = answered;
    job->error = error;
    job->tags = std::move(tags);
    job->done = true;
}

QAction* newAction(QObject* parent, const QString& text, const char* icon)
{
    auto* action = new QAction(QIcon(QStringLiteral(":/SCADA/Resources/") + QLatin1String(icon)), text, parent);
    return action;
}

QString definitionName(const ConfigurationItem* item)
{
    return item && item->definition() ? item->definition()->registryName : QString();
}

// The protocol node a new template goes below: the item itself, or the
// protocol of a selected template (templates hold no templates).
ConfigurationItem* protocolNodeOf(ConfigurationItem* item)
{
    if (!item)
        return nullptr;
    if (item->kind() == ConfigurationItem::Protocol)
        return item;
    // A device that does not sit directly below a protocol yields null, as does any other kind of
    // item.
    if (item->kind() == ConfigurationItem::Device && item->parent()
        && item->parent()->kind() == ConfigurationItem::Protocol)
        return item->parent();
    return nullptr;
}

// A limit of -1, or no definition at all, means unlimited. With a limit of 3, two children leave
// room and three do not. The item must not be null.
bool hasRoom(const ConfigurationItem* item)
{
    const TreeItemConfig* definition = item->definition();
    return !definition || definition->limit == -1 || item->childCount() < definition->limit;
}

} // namespace

TreeViewTemplates::TreeViewTemplates(QWidget* parent) : BaseTreeView(parent)
{
    m_addDevice = newAction(this, tr("Add device"), "add-device.png");
    m_remove = newAction(this, tr("Remove"), "Delete-icon.png");
    m_browseOpc = newAction(this, tr("Browse OPC"), "Browse.png");
    // The browse action is left out here: updateActions adds and removes it with the current node.
    addActions({m_addDevice, m_remove});

    collapseAction()->setVisible(false);
    uncollapseAction()->setVisible(false);

    // The lambda picks the overload without parameters and drops both the signal's checked flag
    // and the returned item.
    connect(m_addDevice, &QAction::triggered, this, [this] { insertDevice(); });
    connect(m_remove, &QAction::triggered, this, &BaseTreeView::removeRow);
    connect(m_browseOpc, &QAction::triggered, this, &TreeViewTemplates::BrowseOPC);
}

TreeViewTemplates::~TreeViewTemplates() = default;

void TreeViewTemplates::setModel(QAbstractItemModel* model)
{
    BaseTreeView::setModel(model);
    connectUpdateActions();
    // Keyboard moves select before they move the current index.
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &TreeViewTemplates::updateActions,
                Qt::UniqueConnection);
}

QList<QAction*> TreeViewTemplates::itemActions()
{
    return {m_addDevice, m_remove};
}

// Resolves an invalid index to the model's root item, so "nothing current" still has an item to
// show; null without a CommonTreeModel.
ConfigurationItem* TreeViewTemplates::itemOfIndex(const QModelIndex& index) const
{
    if (index.isValid())
        return index.data(ItemPointerRole).value<ConfigurationItem*>();
    CommonTreeModel* tree = treeModel();
    return tree ? tree->itemFromIndex(QModelIndex()) : nullptr;
}

void TreeViewTemplates::updateActions()
{
    // The selection model is missing until a model is set, and this slot may run before that.
    const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
    ConfigurationItem* item = itemOfIndex(current);

    // The browse action is offered on an OPC client template, not on its protocol node.
    if (definitionName(item) == QLatin1String(kOpcTemplateDefinition))
        addAction(m_browseOpc); // a present action moves to the end
    else
        QWidget::removeAction(m_browseOpc);

    const bool room = item && hasRoom(item);
    // The validity test matters because an invalid index has been resolved to the root item, which
    // must not receive devices.
    m_addDevice->setEnabled(room && current.isValid() && item->kind() == ConfigurationItem::Protocol);
    // An item without a definition counts as not removable.
    m_remove->setEnabled(item && item->definition() && item->definition()->removable);

    NodeInformation info;
    if (item) {
        info.params = item->paramsModel();
        // Table models are requested only if includeTables is set; otherwise info.tables keeps its
        // default.
        if (includeTables)
            info.tables = item->tableModels();
        info.script = item->script();
    }
    // Emitted even without an item, so that listeners drop what they showed for the previous node.
    emit setNodeInformation(info);
}

ConfigurationItem* TreeViewTemplates::insertDevice()
{
    // Accepts a selected template as well as a protocol node: the new template then becomes its
    // sibling.
    return insertDevice(protocolNodeOf(currentItem()));
}

ConfigurationItem* TreeViewTemplates::insertDevice(ConfigurationItem* protocol)
{
    if (!protocol)
        return nullptr;
    auto* templates = qobject_cast<TreeModelTemplates*>(treeModel());
    // Room is checked again although updateActions disables the action, because AppendOPCclick
    // gets here without that action.
    if (!templates || !hasRoom(protocol))
        return nullptr;

    // The protocol value selects the kind of template: "OPCClient" gives "OPCClient-template", the
    // text held by kOpcTemplateDefinition.
    const QString protocolId = protocol->value(QStringLiteral("protocol")).toString();
    ConfigurationItem* device = templates->insertItem(protocolId + QStringLiteral("-template"),
                                                      ConfigurationItem::Device, protocol);
    if (!device)
        return nullptr;
    device->setValue(QStringLiteral("protocol"), protocolId);
    // Brings the new template to the user's attention before the caller goes on to fill it.
    doHighlightItem(device);
    return device;
}

// Opens a non-modal dialog, so the tree stays usable and several dialogs may be open at once. The
// target node is therefore stored in the dialog itself, as a path rather than a pointer that could
// dangle once the node is removed.
void TreeViewTemplates::BrowseOPC()
{
    qDebug() << "browse OPC";
    const bool connected = opcTagSource()->isConnected();
    auto* dialog = new OPCBrowser(this, connected);
    // Append goes below this node, whatever is current by then.
    if (const ConfigurationItem* protocol = protocolNodeOf(currentItem()))
        dialog->setProperty(kOpcNodeProperty, protocol->idPath());
    // Remembers the latest dialog only; an earlier one still works, since its slots find it
    // through sender().
    m_opcBrowser = dialog;
    connect(dialog, &OPCBrowser::Browse, this, &TreeViewTemplates::BrowseOPCclick);
    connect(dialog, &OPCBrowser::Append, this, &TreeViewTemplates::AppendOPCclick);
    dialog->show();
}

OPCBrowser* TreeViewTemplates::opcBrowser() const
{
    return m_opcBrowser;
}

// The protocol node the dialog was opened from; without a dialog (or one
// opened on no node) the current node's.
ConfigurationItem* TreeViewTemplates::appendTarget(const OPCBrowser* dialog) const
{
    // A property that was never set reads as an invalid QVariant. A stored path is looked up
    // afresh, and its result is returned without falling back to the current node, so tags cannot
    // land below another protocol by accident.
    const QVariant path = dialog ? dialog->property(kOpcNodeProperty) : QVariant();
    if (!path.isValid())
        return protocolNodeOf(currentItem());
    CommonTreeModel* tree = treeModel();
    ConfigurationItem* root = tree ? tree->baseItem() : nullptr;
    return root ? root->findByPath(path.toString()) : nullptr;
}

OPCBrowser* TreeViewTemplates::senderBrowser() const
{
    // When a slot is called directly instead of through a signal, sender() is null and the
    // remembered dialog is used.
    if (auto* dialog = qobject_cast<OPCBrowser*>(sender()))
        return dialog;
    return m_opcBrowser;
}

int TreeViewTemplates::browseTimeLimit()
{
    return browseLimitMs;
}

void TreeViewTemplates::setBrowseTimeLimit(int milliseconds)
{
    browseLimitMs = milliseconds;
}

// Starts the worker and waits in a nested event loop until it is done or the limit has passed.
// Because events run meanwhile, the dialog can vanish during the wait; the QPointer notices that.
void TreeViewTemplates::BrowseOPCclick(QString OPC_IP, QString OPC_Name)
{
    QPointer<OPCBrowser> dialog = senderBrowser();
    if (!dialog)
        return;

    auto job = std::make_shared<BrowseJob>();
    // Detached because a running browse cannot be cancelled, and joining it would block the window
    // for as long as the server takes.
    std::thread(runBrowse, job, sharedOpcTagSource(), OPC_IP, OPC_Name).detach();

    // The window keeps running while the answer is read.
    const int limit = browseLimitMs;
    // Keeps the user from starting a second browse in this dialog while the nested loop handles
    // events.
    dialog->pushButtonBrowse->setEnabled(false);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    // Checked every 5 ms: with a limit of 10000 the loop ends at the first tick at or after 10000
    // ms, or at the first tick that finds the job done.
    connect(&poll, &QTimer::timeout, &loop, [&loop, &clock, &job, limit] {
        if (job->isDone() || clock.elapsed() >= limit)
            loop.quit();
    });
    poll.start();
    if (!job->isDone())
        loop.exec();
    poll.stop();
    // The dialog was destroyed during the wait; the worker's result is dropped together with the
    // job.
    if (!dialog)
        return;
    dialog->pushButtonBrowse->setEnabled(true);

    const std::lock_guard<std::mutex> lock(job->mutex);
    // Decided by done and not by the clock, so an answer that arrives just as the limit passes is
    // still used.
    if (!job->done) {
        UserPrompts::warning(dialog, tr("Browse OPC"),
                             tr("The OPC server's answer was not read within %1 ms (a tag tree too deep?); "
                                "it is refused.")
                                 .arg(limit));
        return;
    }
    // No tree came back. The tags of an earlier browse stay in the dialog, and a message appears
    // only if the worker left one.
    if (!job->answered) {
        if (!job->error.isEmpty())
            UserPrompts::warning(dialog, tr("Browse OPC"), job->error);
        return;
    }

    QList<QTreeWidgetItem*> items;
    // Cleared after the timeout and no-answer returns above, so those cases do not cost the user
    // the tags already listed.
    dialog->treeWidget_tags->clear();
    OPCBrowser::buildItems(items, job->tags);
    if (!items.isEmpty())
        dialog->pushButtonAppend->setEnabled(true);
    dialog->treeWidget_tags->addTopLevelItems(items);
}

// Validates the ident and its uniqueness before anything is inserted, so a refused name leaves the
// tree unchanged.
void TreeViewTemplates::AppendOPCclick(QString DeviceName, QString OPC_Name)
{
    OPCBrowser* dialog = senderBrowser();

    // The ident becomes the template's id and so its file name.
    if (!isFileNameId(DeviceName)) {
        UserPrompts::warning(dialog, tr("Append"),
                             tr("The device ident '%1' cannot be a template id: use letters, digits, \"_\", \"-\" "
                                "and \".\", not beginning with \".\".")
                                 .arg(DeviceName));
        return;
    }
    ConfigurationItem* protocol = appendTarget(dialog);
    if (!protocol)
        return;
    for (const ConfigurationItem* existing : protocol->children()) {
        // Case is ignored because ids become file names: "Pump1" and "pump1" would collide on a
        // file system that ignores case.
        if (existing->id().compare(DeviceName, Qt::CaseInsensitive) == 0) {
            UserPrompts::warning(dialog, tr("Append"),
                                 tr("A template with the id '%1' exists already.").arg(existing->id()));
            return;
        }
    }

    ConfigurationItem* device = insertDevice(protocol);
    if (!device)
        return;
    // Replaces the id the template was inserted with; the checks above have already established
    // that it is free below this protocol.
    device->setValue(QStringLiteral("id"), DeviceName);
    device->setValue(QStringLiteral("title"), QStringLiteral("OPC Server") + OPC_Name);

    DeviceTableModel* table = device->tableModel(TreeItemConfig::Master);
    // The template stays without tags when it has no master table or when there is no dialog to
    // read them from.
    if (!table || !dialog)
        return;
    // The path goes to the tag name (master tables may start with their use
    // check box) and the type text to the comment: the type column is a
    // choice of its own and would take it for its first option.
    int nameColumn = 0;
    int typeColumn = 1;
    if (const TreeItemConfig* definition = table->tableDefinition()) {
        // Field indexes count the definition's fields, while visibleColumn gives the table's
        // column, negative for a field not shown. With a check box in column 0 and the name in
        // column 1, nameColumn becomes 1 and typeColumn 2, unless a visible comment column
        // replaces the latter.
        const int nameField = definition->fieldIndex(definition->nameFieldId());
        if (nameField >= 0 && table->visibleColumn(nameField) >= 0) {
            nameColumn = table->visibleColumn(nameField);
            typeColumn = nameColumn + 1;
        }
        const int commentField = definition->fieldIndex(QStringLiteral("comment"));
        if (commentField >= 0 && table->visibleColumn(commentField) >= 0)
            typeColumn = table->visibleColumn(commentField);
    }
    // The two lists run in parallel: entry i of both belongs to the same ticked tag.
    const QStringList names = dialog->checkedTagNames();
    const QStringList types = dialog->checkedTagTypes();
    for (int i = 0; i < names.size(); ++i) {
        const int row = table->rowCount();
        // A refused row ends the import; the rows added so far remain.
        if (!table->insertRow(row))
            break;
        table->setData(table->index(row, nameColumn), names.at(i), Qt::EditRole);
        // value(i) gives an empty text if the type list is shorter, where at(i) would be out of
        // range.
        table->setData(table->index(row, typeColumn), types.value(i), Qt::EditRole);
    }
}
