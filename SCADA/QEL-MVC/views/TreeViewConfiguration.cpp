/*
 * Builds the actions, shortcuts and context menu of the configuration tree and carries out the
 * edits behind them. updateActions() enables what fits the current item and emits
 * setNodeInformation with its parameters, tables and script, so it runs again after edits. The
 * handlers work on currentItem(), which means that doHighlightItem() on a new item also decides
 * what the next step acts on; insertProtocolDialog() uses this to go on into insertInterface().
 * Adding and changing devices share the one m_selectDialog made in the constructor, while the
 * other choices create a dialog per call. Without a dialog factory those handlers return and
 * change nothing.
 */
#include "views/TreeViewConfiguration.h"

#include "manager/ConfigurationManager.h"
#include "models/TreeModelConfiguration.h"
#include "views/SelectDialogInterface.h"
#include "views/UserPrompts.h"

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigManagerInterface.h>
#include <items/ConfigurationItem.h>
#include <items/ItemProfiling.h>
#include <models/CommonTreeModel.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <QAction>
#include <QDebug>
#include <QDialog>
#include <QIcon>
#include <QMenu>

namespace {

// The owner becomes the action's QObject parent and deletes it. Without an icon name the action
// shows text alone.
QAction* newAction(QObject* owner, const QString& text, const char* icon = nullptr)
{
    auto* action = new QAction(text, owner);
    if (icon)
        action->setIcon(QIcon(QStringLiteral(":/SCADA/Resources/") + QLatin1String(icon)));
    return action;
}

// The choice that stands for a device with its own tables instead of a template. It is stored as
// the "device" value, for logic nodes too.
const QString kOwnTables = QStringLiteral("_");
// Added to the protocol id to form the class name of such a device: protocol "p" gives
// "p-confTpl".
const QString kOwnTablesSuffix = QStringLiteral("-confTpl");
// Context of the slave side of a protocol (its interfaces and devices).
constexpr int kSlaveSideContext = 4;
// Context of a device that carries its own tables.
constexpr int kOwnTablesContext = 2;

// Items of slave and message protocols: their devices are made with the
// interface, not from templates.
bool isSlaveOrMessage(const TreeItemConfig* definition)
{
    // An item without a definition counts as neither, so the rules for template devices apply to
    // it.
    return definition
        && (definition->tableTypes.contains(TreeItemConfig::Slave)
            || definition->tableTypes.contains(TreeItemConfig::MessageProtocol));
}

// A negative limit, or no definition, means no limit. With a limit of 1 an item takes its first
// child (0 < 1) and is then full (1 < 1 fails).
bool hasRoom(const ConfigurationItem* item)
{
    const TreeItemConfig* definition = item->definition();
    return !definition || definition->limit < 0 || item->childCount() < definition->limit;
}

// A new select dialog holding the choices; null without a dialog factory.
std::unique_ptr<SelectDialogInterface> choiceDialog(QWidget* parent, const ExtQVariant& choices, bool grouped)
{
    std::unique_ptr<SelectDialogInterface> dialog = createSelectDialog(parent);
    if (dialog)
        dialog->setItems(choices, grouped);
    return dialog;
}

// Blocks until the dialog is closed; any result other than Accepted counts as a cancel.
bool isAccepted(SelectDialogInterface& dialog)
{
    return dialog.dialog()->exec() == QDialog::Accepted;
}

// A menu holds an action once, so each gap in the menu needs a separator object of its own.
QAction* separator(QObject* owner)
{
    auto* action = new QAction(owner);
    action->setSeparator(true);
    return action;
}

} // namespace

TreeViewConfiguration::TreeViewConfiguration(QWidget* parent) : BaseTreeView(parent)
{
    // With this policy a right click emits customContextMenuRequested, which is connected further
    // down to showCustomContextMenu().
    setContextMenuPolicy(Qt::CustomContextMenu);

    m_addPlc = newAction(this, tr("Add PLC"), "add-PLC.png");
    m_addProtocol = newAction(this, tr("Add protocol"), "add-protocol.png");
    m_addInterface = newAction(this, tr("Add Interface"), "add-interface.png");
    m_addDevice = newAction(this, tr("Add device"), "add-device.png");
    m_addSection = newAction(this, tr("Add section"), "add-softPLC.png");
    m_addLogicNode = newAction(this, tr("Add logic node"), "AddScript.png");
    m_addGlobal = newAction(this, tr("Add global settings"), "add-global.png");
    m_addChannel = newAction(this, tr("Add channel"), "add-channel.png");
    m_remove = newAction(this, tr("Remove"), "Delete-icon.png");
    m_copy = newAction(this, tr("Copy"));
    m_paste = newAction(this, tr("Paste"));
    m_changeDevice = newAction(this, tr("Change device"), "add-device.png");
    m_changePlc = newAction(this, tr("Change PLC"), "add-PLC.png");
    m_revalidate = newAction(this, tr("Revalidate"), "Refresh-icon.png");
    m_fillFromTemplate = newAction(this, tr("Fill from template"), "Refresh-icon.png");
    m_gotoTemplate = newAction(this, tr("Goto template"));
    m_exportTags = newAction(this, tr("Export tags"));
    m_importTags = newAction(this, tr("Import tags"));

    // One Insert key for the four insert actions: the enabling rules never
    // enable two of them at once.
    for (QAction* action : {m_addProtocol, m_addInterface, m_addDevice, m_addSection}) {
        // If two enabled actions shared the key, Qt would call the shortcut ambiguous and trigger
        // neither. Whoever loosens a rule in updateActions() has to keep this in mind.
        action->setShortcut(QKeySequence(Qt::Key_Insert));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    m_remove->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    m_remove->setShortcutContext(Qt::WindowShortcut);
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Active only while the view itself has the focus, so Ctrl+C and Ctrl+V inside a cell editor
    // still work on the editor's text.
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    m_paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    m_paste->setShortcutContext(Qt::WidgetShortcut);
    m_gotoTemplate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_gotoTemplate->setShortcutContext(Qt::WidgetShortcut);
    // Shortcuts limited to a widget work for actions added to that widget; being in the context
    // menu would not be enough.
    addActions({m_addProtocol, m_addInterface, m_addDevice, m_addSection, m_copy, m_paste, m_revalidate,
                m_gotoTemplate});

    connect(m_addPlc, &QAction::triggered, this, &TreeViewConfiguration::insertPLCDialog);
    connect(m_addProtocol, &QAction::triggered, this, &TreeViewConfiguration::insertProtocolDialog);
    connect(m_addInterface, &QAction::triggered, this, &TreeViewConfiguration::insertInterface);
    // triggered() carries a "checked" flag, which a direct connection would pass on as `section`.
    // The lambda fixes the argument to false.
    connect(m_addDevice, &QAction::triggered, this, [this] { insertDeviceDialog(false); });
    connect(m_addSection, &QAction::triggered, this, &TreeViewConfiguration::insertDeviceSectionDialog);
    connect(m_addLogicNode, &QAction::triggered, this, &TreeViewConfiguration::addLogicNode);
    connect(m_addGlobal, &QAction::triggered, this, &TreeViewConfiguration::addGlobal);
    connect(m_addChannel, &QAction::triggered, this, &TreeViewConfiguration::addChannel);
    connect(m_remove, &QAction::triggered, this, &BaseTreeView::removeRow);
    connect(m_copy, &QAction::triggered, this, &TreeViewConfiguration::doCopy);
    connect(m_paste, &QAction::triggered, this, &TreeViewConfiguration::doPaste);
    connect(m_changeDevice, &QAction::triggered, this, &TreeViewConfiguration::changeDeviceDialog);
    connect(m_changePlc, &QAction::triggered, this, &TreeViewConfiguration::changePLCDialog);
    connect(m_revalidate, &QAction::triggered, this, &TreeViewConfiguration::revalidate);
    connect(m_fillFromTemplate, &QAction::triggered, this, &TreeViewConfiguration::fillFromTemplate);
    connect(m_gotoTemplate, &QAction::triggered, this, &TreeViewConfiguration::gotoTemplates);
    connect(m_exportTags, &QAction::triggered, this, &TreeViewConfiguration::ExportTags);
    connect(m_importTags, &QAction::triggered, this, &TreeViewConfiguration::ImportTags);

    m_moveToMenu = new QMenu(tr("Move to.."), this);
    // Kept so that the whole submenu can be switched on and off through the one entry that opens
    // it.
    m_moveToAction = m_moveToMenu->menuAction();

    m_contextMenu = new QMenu(this);
    m_contextMenu->addActions({moveUpAction(), moveDownAction(), collapseAction(), uncollapseAction()});
    m_contextMenu->addAction(m_moveToAction);
    m_contextMenu->addActions({m_addPlc, m_addProtocol, m_addInterface, m_addDevice, m_addSection, m_addLogicNode,
                               m_addGlobal, m_addChannel, m_remove, separator(m_contextMenu), m_copy, m_paste,
                               m_changeDevice, m_changePlc, m_revalidate, m_fillFromTemplate,
                               separator(m_contextMenu), m_gotoTemplate, separator(m_contextMenu), m_exportTags,
                               m_importTags});
    connect(this, &QWidget::customContextMenuRequested, this, &TreeViewConfiguration::showCustomContextMenu);

    // One dialog serves adding and changing devices and is refilled with setItems() before each
    // use. It stays null without a dialog factory, so its users test it first.
    m_selectDialog = createSelectDialog(this);
    if (m_selectDialog)
        m_selectDialog->setApplyTemplateVisible(true);
}

TreeViewConfiguration::~TreeViewConfiguration() = default;

void TreeViewConfiguration::setModel(QAbstractItemModel* model)
{
    // The unique connection keeps modelDataChanged() from running twice per signal when the same
    // model is set again. A null model, or one of another type, is passed on to the base class
    // without this connection.
    if (auto* tree = qobject_cast<CommonTreeModel*>(model))
        connect(tree, &CommonTreeModel::dependentDataChange, this, &TreeViewConfiguration::modelDataChanged,
                Qt::UniqueConnection);
    BaseTreeView::setModel(model);
    // Follows the base call, because setting a model gives the view a new selection model and
    // connections to the old one do not carry over.
    connectUpdateActions();
    // Nothing is selected yet: the actions follow that at once.
    updateActions();
}

// The set that updateActions() switches off before it applies its rules. An action added here
// stays disabled until a rule there enables it.
QList<QAction*> TreeViewConfiguration::itemActions()
{
    return {m_addPlc, m_addProtocol, m_addInterface, m_addDevice, m_addSection,
            m_addLogicNode, m_addGlobal, m_addChannel, m_remove};
}

// Calls QTreeView directly and so passes over any handling in BaseTreeView.
void TreeViewConfiguration::mouseReleaseEvent(QMouseEvent* event)
{
    // Selection changes already refresh the actions.
    QTreeView::mouseReleaseEvent(event);
}

// Null without a model or with one of another type; callers have to test the result.
TreeModelConfiguration* TreeViewConfiguration::configurationModel() const
{
    return qobject_cast<TreeModelConfiguration*>(treeModel());
}

// Kind 1 is the controller. A null item gives null.
ConfigurationItem* TreeViewConfiguration::controllerOf(ConfigurationItem* item)
{
    return item ? item->findParent(1, true) : nullptr;
}

// Checks the model and the manager along with the selection, so a caller that gets an item may use
// treeModel() and m_manager without testing them again.
ConfigurationItem* TreeViewConfiguration::selectedController() const
{
    ConfigurationItem* item = currentItem();
    if (!item || !treeModel() || !m_manager || item->kind() != ConfigurationItem::Controller)
        return nullptr;
    return item;
}

// The refresh is asked for with the controller above the item, not with the item itself. It does
// nothing when the view shows another type of model.
void TreeViewConfiguration::refreshDeviceLists(ConfigurationItem* item)
{
    if (TreeModelConfiguration* model = configurationModel())
        model->refreshAllDeviceLists(controllerOf(item));
}

// Works in two parts: first the enabled states from the kind, definition and free room of the
// current item, then the NodeInformation for whoever shows the item. It changes no data, so it can
// be called after any edit or cancelled dialog.
void TreeViewConfiguration::updateActions()
{
    CommonTreeModel* tree = treeModel();
    ConfigurationItem* root = tree ? tree->baseItem() : nullptr;

    // Everything goes off first, so the early return without a selection leaves just the actions
    // for the top level enabled.
    for (QAction* action : itemActions())
        action->setEnabled(false);
    m_addPlc->setEnabled(true);
    // The id "global" is fixed, so finding it means that the tree already has its global
    // declarations; addGlobal() makes the same test.
    m_addGlobal->setEnabled(root && !root->findChild(QStringLiteral("global")));

    ConfigurationItem* item = currentItem();
    if (!item) {
        // An empty information replaces that of the item shown before.
        emit setNodeInformation(NodeInformation());
        return;
    }

    const TreeItemConfig* definition = item->definition();
    const int kind = item->kind();
    // A full item gets 0 in place of its kind, so one comparison below tests kind and room
    // together. A protocol with limit 1 and one interface gives 0, and "Add Interface" stays off.
    // Actions that add nothing compare `kind` instead.
    const int roomKind = hasRoom(item) ? kind : 0;
    const bool slaveOrMessage = isSlaveOrMessage(definition);
    const bool manualDevices = definition && definition->addDeviceManual;

    m_addProtocol->setEnabled(roomKind == ConfigurationItem::Controller);
    m_addInterface->setEnabled(roomKind == ConfigurationItem::Protocol);
    m_addChannel->setEnabled(roomKind == ConfigurationItem::GlobalDeclarations);
    // Devices of slave and message protocols come with their interface, so adding one by hand
    // needs the definition's explicit permission.
    m_addDevice->setEnabled(roomKind == ConfigurationItem::Interface && (!slaveOrMessage || manualDevices));
    // A device that carries its own tables takes no further section.
    m_addSection->setEnabled(roomKind == ConfigurationItem::Device && !slaveOrMessage
                             && definition->viewMode != kOwnTablesContext);
    m_changeDevice->setEnabled(kind == ConfigurationItem::Device && !slaveOrMessage);
    m_changePlc->setEnabled(kind == ConfigurationItem::Controller);
    // Taken out and put back rather than disabled, so that the entry appears for controllers
    // alone. Removing an action that is not in the menu has no effect, and adding it again places
    // it last.
    m_contextMenu->removeAction(m_changePlc);
    if (kind == ConfigurationItem::Controller)
        m_contextMenu->addAction(m_changePlc);
    m_copy->setEnabled(true);
    m_remove->setEnabled(definition && definition->removable);
    // A logic node can be added under a controller or under another logic node.
    m_addLogicNode->setEnabled(roomKind == ConfigurationItem::Controller || roomKind == ConfigurationItem::LogicNode);

    NodeInformation info;
    if (kind == ConfigurationItem::Device) {
        const ConfigurationItem* templ = item->templateItem();
        info.templateInfo = templ ? tr("Template id: %1, template name: %2")
                                        .arg(item->value(QStringLiteral("device")).toString(),
                                             templ->value(QStringLiteral("title")).toString())
                                  : tr("Not set");
    }
    // Other kinds keep the default state of NodeInformation, as just interfaces and devices report
    // one here.
    if (kind == ConfigurationItem::Interface || kind == ConfigurationItem::Device)
        info.enabledState = item->ownEnabled() ? 1 : 0;
    info.params = includeParams ? item->paramsModel() : nullptr;
    info.tables = item->tableModels();
    // An item directly below a logic node is reported without its types table. The entry is
    // removed from the copy in `info`; the item keeps its model.
    if (item->parent() && item->parent()->kind() == ConfigurationItem::LogicNode)
        info.tables.remove(TreeItemConfig::Types);
    // A protocol reports row totals per table type, added up over the devices of its interfaces:
    // devices with 10 and 5 rows in one table give 15. Sections below a device are not counted.
    if (kind == ConfigurationItem::Protocol) {
        for (const ConfigurationItem* line : item->children()) {
            for (const ConfigurationItem* device : line->children()) {
                if (device->kind() != ConfigurationItem::Device)
                    continue;
                // Walks the enum values from Master to SoftTagsInit, so the order of that enum
                // decides which tables are counted. A device without one of them is skipped for
                // it.
                for (int table = TreeItemConfig::Master; table <= TreeItemConfig::SoftTagsInit; ++table) {
                    if (const DeviceTableModel* model = device->tableModel(table))
                        info.tableRowTotals[table] += model->table.rowCount();
                }
            }
        }
    }
    info.plc = controllerOf(item);
    info.script = item->script();
    emit setNodeInformation(info);
}

// Asks for the template's node by path: device "Dev1" of protocol "p" gives "/p/dev1", since the
// device id is turned to lower case. An item without a device value does nothing.
void TreeViewConfiguration::gotoTemplates()
{
    ConfigurationItem* item = currentItem();
    if (!item)
        return;
    const QString device = item->value(QStringLiteral("device")).toString().toLower();
    const QString protocol = item->value(QStringLiteral("protocol")).toString();
    if (device.isEmpty())
        return;
    emit highlight(QLatin1Char('/') + protocol + QLatin1Char('/') + device, QStringLiteral(""), QString());
}

// A light notice for changed values: it carries the controller and the dataChangedOnly flag, and
// leaves parameters, tables and script at their defaults. A receiver has to look at the flag
// before it reads those as "nothing there".
void TreeViewConfiguration::modelDataChanged()
{
    ConfigurationItem* item = currentItem();
    if (!item)
        return;
    NodeInformation info;
    info.plc = controllerOf(item);
    info.dataChangedOnly = true;
    emit setNodeInformation(info);
}

void TreeViewConfiguration::insertDeviceSectionDialog()
{
    insertDeviceDialog(true);
}

// Adds a device below an interface or, with `section` set, a section below a device. Template
// devices are chosen in the shared dialog; protocols with manual devices skip it. The new item
// gets its values first, then becomes current, and then takes over the template's parameters.
void TreeViewConfiguration::insertDeviceDialog(bool section)
{
    ConfigurationItem* item = currentItem();
    CommonTreeModel* tree = treeModel();
    if (!item || !tree || !m_manager || !item->parent())
        return;
    if (item->kind() != (section ? ConfigurationItem::Device : ConfigurationItem::Interface))
        return;
    const bool manualDevices = item->definition() && item->definition()->addDeviceManual;
    // Manual devices need no choice and so can be added even without a dialog.
    if (!manualDevices && !m_selectDialog)
        return;

    // Read one level above the selection: from the protocol when adding a device, and from the
    // interface when adding a section. insertInterface() stores the value on interfaces for this.
    const QString protocolId = item->parent()->value(QStringLiteral("protocol")).toString();
    // For manual devices this start value just gets past the test for an empty choice; it is not
    // stored, as their device value is set to null.
    QString choice = kOwnTables;
    QString choiceText;
    if (!manualDevices) {
        m_selectDialog->setItems(m_manager->templateChoices(protocolId), false);
        if (!isAccepted(*m_selectDialog)) {
            updateActions();
            return;
        }
        choice = m_selectDialog->currentData();
        choiceText = m_selectDialog->currentText();
    }
    if (choice.isEmpty()) {
        updateActions();
        return;
    }

    QString className = protocolId;
    // Own tables need the definition with the suffix. Manual devices keep the plain protocol id
    // although `choice` is the same "_" for them.
    if (choice == kOwnTables && !manualDevices)
        className += kOwnTablesSuffix;
    const int kind = section ? ConfigurationItem::DeviceConfTemplate : ConfigurationItem::Device;
    ConfigurationItem* added = tree->insertItem(className, kind, item);
    added->setValue(QStringLiteral("device"), manualDevices ? QVariant() : QVariant(choice));
    added->setValue(QStringLiteral("protocol"), protocolId);
    if (!manualDevices)
        added->setValue(QStringLiteral("title"), choiceText);
    added->markChanged();

    doHighlightItem(added);
    // Reset and report enclose the refresh of the device lists, so the report covers that step.
    itemProfileReset();
    refreshDeviceLists(added);
    itemProfileReport();

    // Asked for after the device and protocol values are set, as these say which template the item
    // belongs to.
    const ConfigurationItem* templ = added->templateItem();
    if (templ && templ->paramsModel() && added->paramsModel()) {
        const ExtQVariant values = templ->paramsModel()->exportToVariant(true);
        added->paramsModel()->importFromVariant(values, true, true);
        ParamsModel* lineParams = item->paramsModel();
        // The order of the tests matters: m_selectDialog may be null for manual devices, so
        // `manualDevices` comes first. With the box ticked, the interface above takes the
        // template's parameters as well.
        if (!manualDevices && m_selectDialog->applyTemplateChecked() && lineParams)
            lineParams->importFromVariant(values, true, true);
    }
    updateActions();
}

// Gives an existing device another template in place: the item and its position stay, while its
// values, definition and table links change. A cancelled dialog or an empty choice leaves it
// untouched.
void TreeViewConfiguration::changeDeviceDialog()
{
    ConfigurationItem* item = currentItem();
    CommonTreeModel* tree = treeModel();
    if (!item || !tree || !m_manager || !m_selectDialog || item->kind() != ConfigurationItem::Device)
        return;

    QString protocolId = item->value(QStringLiteral("protocol")).toString();
    // A device without its own protocol value takes that of its interface; the value is stored on
    // the device below.
    if (protocolId.isEmpty() && item->parent())
        protocolId = item->parent()->value(QStringLiteral("protocol")).toString();
    m_selectDialog->setItems(m_manager->templateChoices(protocolId), false);
    // Comes after setItems(), since filling the dialog sets up its entries anew and would lose an
    // earlier selection.
    m_selectDialog->selectItem(item->value(QStringLiteral("device")).toString());
    if (!isAccepted(*m_selectDialog))
        return;
    const QString choice = m_selectDialog->currentData();
    if (choice.isEmpty())
        return;

    m_manager->modelDataChanged(item);
    item->setValue(QStringLiteral("device"), choice);
    item->setValue(QStringLiteral("protocol"), protocolId);
    item->setValue(QStringLiteral("title"), m_selectDialog->currentText());
    // The same naming rule as for a new device: "_" under protocol "p" gives the class
    // "p-confTpl", any other choice gives "p".
    const QString className = choice == kOwnTables ? protocolId + kOwnTablesSuffix : protocolId;
    tree->changeItemDefinition(item, className, ConfigurationItem::Device);

    // No row may stay mirrored from the previous template.
    for (DeviceTableModel* model : item->tableModels()) {
        // The owners are copied out first, because unregistering can change the links that the
        // loop would otherwise be walking.
        QList<DeviceTable*> owners;
        for (const auto& link : model->table.ownerLinks())
            owners.append(link.first);
        for (DeviceTable* owner : qAsConst(owners))
            owner->unregisterDependent(&model->table);
    }
    item->setLinked(false);
    refreshDeviceLists(item);
    updateActions();
}

// Adds a protocol to the selected controller, together with its first interface. The choice is
// compared with the protocols already there, as a controller takes each of them once; a second one
// gets a warning and changes nothing.
void TreeViewConfiguration::insertProtocolDialog()
{
    ConfigurationItem* controller = selectedController();
    // The manager is used only when selectedController() returned an item, which implies that it
    // is set.
    std::unique_ptr<SelectDialogInterface> dialog = controller ? choiceDialog(this, m_manager->protocolChoices(), true)
                                                               : nullptr;
    if (!dialog)
        return;
    if (!isAccepted(*dialog))
        return;
    const QString protocolId = dialog->currentData();
    if (protocolId.isEmpty())
        return;

    QStringList used;
    for (const ConfigurationItem* child : controller->children()) {
        if (child->kind() == ConfigurationItem::Protocol)
            used << child->value(QStringLiteral("protocol")).toString();
    }
    if (used.contains(protocolId)) {
        UserPrompts::warning(this, tr("Error"), tr("Such a protocol already used."));
        return;
    }

    ConfigurationItem* protocol = treeModel()->insertItem(protocolId, ConfigurationItem::Protocol, controller);
    protocol->setValue(QStringLiteral("protocol"), protocolId);
    protocol->markChanged();
    // Needed before insertInterface(), which takes its protocol from the current item and would
    // return at once if the controller were still selected.
    doHighlightItem(protocol);
    // Every new protocol starts with one interface.
    insertInterface();
}

// Works on the current item, both from the menu and as the last step of insertProtocolDialog().
// The interface takes over the protocol id, which later device dialogs read from it.
void TreeViewConfiguration::insertInterface()
{
    ConfigurationItem* protocol = currentItem();
    CommonTreeModel* tree = treeModel();
    if (!protocol || !tree || protocol->kind() != ConfigurationItem::Protocol)
        return;
    const QString protocolId = protocol->value(QStringLiteral("protocol")).toString();
    ConfigurationItem* line = tree->insertItem(protocolId, ConfigurationItem::Interface, protocol);
    line->setValue(QStringLiteral("protocol"), protocolId);
    line->markChanged();
    doHighlightItem(line);

    // The slave side has one device per interface, made with it.
    if (line->definition() && line->definition()->viewMode == kSlaveSideContext && line->childCount() == 0) {
        // Made only while the interface has no child, so it does not get a second device here. The
        // device then becomes the current item in place of the interface.
        ConfigurationItem* device = tree->insertItem(protocolId, ConfigurationItem::Device, line);
        device->setValue(QStringLiteral("protocol"), protocolId);
        device->markChanged();
        doHighlightItem(device);
        refreshDeviceLists(device);
        expand(indexOfItem(line));
    }
    updateActions();
}

void TreeViewConfiguration::insertPLCDialog()
{
    CommonTreeModel* tree = treeModel();
    if (!tree || !m_manager)
        return;
    std::unique_ptr<SelectDialogInterface> dialog = choiceDialog(this, m_manager->controllerVariants(), false);
    if (!dialog)
        return;
    if (!isAccepted(*dialog))
        return;
    const QString variant = dialog->currentData();
    if (variant.isEmpty())
        return;
    // A null parent puts the controller at the top level. The chosen variant serves both as the
    // class name and as the "plc" value, which changePLCDialog() uses later to preselect the
    // entry.
    ConfigurationItem* controller = tree->insertItem(variant, ConfigurationItem::Controller, nullptr);
    doHighlightItem(controller);
    controller->setValue(QStringLiteral("plc"), variant);
    controller->setValue(QStringLiteral("title"), dialog->currentText());
    controller->markChanged();
}

// Changes the variant of an existing controller. The items below it stay, their device lists are
// refreshed, and the parameters move to the definition of the new variant. Resetting them to
// defaults is a separate question at the end; answering no keeps the values.
void TreeViewConfiguration::changePLCDialog()
{
    ConfigurationItem* controller = selectedController();
    std::unique_ptr<SelectDialogInterface> dialog =
        controller ? choiceDialog(this, m_manager->controllerVariants(), false) : nullptr;
    if (!dialog)
        return;
    // Opens the dialog on the present variant, so accepting it straight away chooses the same one
    // again.
    dialog->selectItem(controller->value(QStringLiteral("plc")).toString());
    if (!isAccepted(*dialog))
        return;
    const QString variant = dialog->currentData();
    if (variant.isEmpty())
        return;

    controller->setValue(QStringLiteral("plc"), variant);
    controller->setValue(QStringLiteral("title"), dialog->currentText());
    controller->markChanged();
    refreshDeviceLists(controller);
    ParamsModel* params = controller->paramsModel();
    TreeItemConfig* definition =
        treeModel()->definitions ? treeModel()->definitions->configFor(ConfigurationItem::Controller, variant) : nullptr;
    // A variant without a definition, or a definition without parameters, leaves the parameter
    // rows as they were.
    if (params && definition && definition->paramsDefinition) {
        // Rows follow the new variant; values it knows stay.
        params->setDefinition(definition->paramsDefinition);
        params->importFromVariant(params->exportToVariant(true), true, true);
    }
    updateActions();

    if (params
        && UserPrompts::askYesNo(this, QMessageBox::Question, tr("Reset params"), tr("Reset params to default?")))
        params->setData(QModelIndex(), true, ResetAllRole);
}

void TreeViewConfiguration::revalidate()
{
    if (m_manager)
        m_manager->validateModels(false, true);
}

// Prepares the entries that depend on the item, then shows the menu. The "Move to.." list is built
// anew each time, because interfaces can be added, renamed or removed between two openings.
void TreeViewConfiguration::showCustomContextMenu(QPoint pos)
{
    // A scroll area reports the position relative to its viewport, so the viewport has to map it,
    // not the view with its header.
    const QPoint globalPos = viewport()->mapToGlobal(pos);
    ConfigurationItem* item = currentItem();
    const bool isDevice = item && item->kind() == ConfigurationItem::Device;

    // Clearing the menu deletes the entries it owns. m_moveTargets uses them as keys and must be
    // emptied along with it, or it would keep pointers to deleted actions.
    m_moveToMenu->clear();
    m_moveTargets.clear();
    ConfigurationItem* line = isDevice ? item->parent() : nullptr;
    ConfigurationItem* protocol = line ? line->parent() : nullptr;
    if (protocol) {
        for (ConfigurationItem* other : protocol->children()) {
            // The device's present interface is no target. With interfaces A, B and C and a device
            // in A, the menu offers B and C.
            if (other == line || other->kind() != ConfigurationItem::Interface)
                continue;
            QAction* entry = m_moveToMenu->addAction(other->value(QStringLiteral("title")).toString());
            connect(entry, &QAction::triggered, this, &TreeViewConfiguration::changeDeviceInterface);
            m_moveTargets.insert(entry, other);
        }
    }
    // For items other than devices the map is empty, which also turns the submenu off.
    m_moveToAction->setEnabled(!m_moveTargets.isEmpty());

    const bool canFill = isDevice && item->templateItem();
    m_fillFromTemplate->setVisible(canFill);
    m_fillFromTemplate->setEnabled(canFill);

    // Blocks until the menu closes.
    m_contextMenu->exec(globalPos);
}

void TreeViewConfiguration::changeDeviceInterface()
{
    // The chosen entry is known just through sender(), so this works only as a slot of the menu
    // entries; a direct call finds no action and returns.
    auto* action = qobject_cast<QAction*>(sender());
    ConfigurationItem* device = currentItem();
    if (!action || !device)
        return;
    ConfigurationItem* target = m_moveTargets.value(action, nullptr);
    if (target)
        moveDevice(device, target);
}

// Moves a device to another interface of its protocol: check the target, settle the id, reparent,
// rename, then announce the new path. A move that is refused leaves the device under its old
// interface with its old id.
void TreeViewConfiguration::moveDevice(ConfigurationItem* device, ConfigurationItem* target)
{
    TreeModelConfiguration* tree = configurationModel();
    if (!tree || !device || !target || device->kind() != ConfigurationItem::Device)
        return;
    // Only between the interfaces of one protocol; the target is looked up
    // among them before it is touched, as the tree may have changed since
    // the menu was built.
    ConfigurationItem* line = device->parent();
    ConfigurationItem* protocol = line ? line->parent() : nullptr;
    if (!protocol || target == line || !protocol->children().contains(target)
        || target->kind() != ConfigurationItem::Interface)
        return;

    // An id the target already holds is renumbered the way a paste is;
    // one that cannot be renumbered refuses the move.
    const QString oldId = device->id();
    QString newId = oldId;
    if (target->findChild(oldId)) {
        newId = CommonTreeModel::pastedId(target, oldId);
        if (newId.isEmpty())
            return;
    }

    // Taken before the move, as idPath() follows the parents and the id; afterwards the old path
    // could no longer be read from the device.
    const QString oldPath = device->idPath(0);
    if (!tree->reparentItem(device, target))
        return;
    if (newId != oldId) {
        // Renamed after the move has succeeded, so that a refused reparentItem() does not leave
        // the device with a new id in its old place.
        device->setValue(QStringLiteral("id"), newId);
        // The new id names the tables below the device as well.
        device->propagateEnabled();
    }
    // The path signal comes after both the move and the rename, so listeners get a single step
    // from the old path to the final one.
    device->markChanged();
    // References to the device follow it.
    emit tree->idPathChanged(tree->modelType, oldPath, device->idPath(0));

    refreshDeviceLists(device);
    doHighlightItem(device);
    updateActions();
}

void TreeViewConfiguration::PLCChecked()
{
    updateActions();
}

// Adds a logic node below a controller or another logic node, in the script language picked in the
// dialog. The dialog is not filled with entries here; it is switched to its language chooser
// instead.
void TreeViewConfiguration::addLogicNode()
{
    ConfigurationItem* item = currentItem();
    CommonTreeModel* tree = treeModel();
    if (!item || !tree
        || (item->kind() != ConfigurationItem::Controller && item->kind() != ConfigurationItem::LogicNode))
        return;
    std::unique_ptr<SelectDialogInterface> dialog = createSelectDialog(this);
    if (!dialog)
        return;
    dialog->showLanguageChooser();
    dialog->dialog()->setWindowTitle(tr("Select script language"));
    if (!isAccepted(*dialog))
        return;

    itemProfileReset();
    const QString language = dialog->selectedLanguage();
    qDebug() << "=== addLogicNode DEBUG ===";
    qDebug() << "Selected language:" << language;
    ConfigurationItem* node = tree->insertItem(QStringLiteral("logicNode"), ConfigurationItem::LogicNode, item);
    node->setValue(QStringLiteral("protocol"), QStringLiteral("logicNode"));
    // A logic node has no template, so it carries the marker for own tables.
    node->setValue(QStringLiteral("device"), kOwnTables);
    node->markChanged();
    // The language is kept as a parameter of the node. Without a parameter model the node is still
    // added, but the language is not stored.
    if (ParamsModel* params = node->paramsModel()) {
        qDebug() << "Setting script_language to:" << language;
        params->setValue(QStringLiteral("script_language"), language);
        qDebug() << "Verification - saved value:" << params->value(QStringLiteral("script_language"));
        qDebug() << "Script language parameter saved successfully";
    } else {
        qDebug() << "ERROR: ParamsModel is NULL!";
    }
    doHighlightItem(node);
    refreshDeviceLists(node);
    updateActions();
    itemProfileReport();
}

void TreeViewConfiguration::addGlobal()
{
    CommonTreeModel* tree = treeModel();
    // One global declarations item per tree: its id is fixed.
    if (!tree || tree->baseItem()->findChild(QStringLiteral("global")))
        return;
    // Added at the top level without being selected; the closing updateActions() then finds the
    // "global" item and switches the action off.
    ConfigurationItem* global =
        tree->insertItem(QStringLiteral("globalDeclarations"), ConfigurationItem::GlobalDeclarations, nullptr);
    global->setValue(QStringLiteral("plc"), QStringLiteral("globalDeclarations"));
    global->markChanged();
    updateActions();
}

// Leaves the selection on the global declarations, so several channels can be added one after
// another. The limit on children is not tested here: it acts through the enabled state set in
// updateActions().
void TreeViewConfiguration::addChannel()
{
    ConfigurationItem* item = currentItem();
    CommonTreeModel* tree = treeModel();
    if (!item || !tree || item->kind() != ConfigurationItem::GlobalDeclarations)
        return;
    ConfigurationItem* channel = tree->insertItem(QStringLiteral("channel"), ConfigurationItem::Channel, item);
    channel->setValue(QStringLiteral("protocol"), QStringLiteral("channel"));
    channel->markChanged();
}
