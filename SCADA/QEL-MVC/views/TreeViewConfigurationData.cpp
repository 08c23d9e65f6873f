/*
 * These handlers move configuration data between the current tree item and the clipboard, YAML tag
 * files and the device's template. Each works on the item that is current when it is called and
 * returns without effect when there is none or, for the tag and template handlers, when it is not
 * a device. Copy turns the item into a document and then into JSON text, and paste takes the same
 * road back into the model. Tag export reads one table of the device while import appends to
 * another. The template refill rewrites tables in place and renews their owner links.
 */
#include "views/TreeViewConfiguration.h"

#include "models/TreeModelConfiguration.h"
#include "tags/TagFiles.h"
#include "views/UserPrompts.h"

#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/TableLink.h>

#include <ExtQVariant.h>
#include <JsonTree.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>

#include <utility>
#include <vector>

namespace {

// Indexes passed to tableModel(): import appends to the master table, export reads the slave
// table.
constexpr int MasterTable = 0;
constexpr int SlaveTable = 1;

// Passwords stay off the clipboard: a pasted item gets their defaults.
void dropSecrets(ExtQVariant& node)
{
    // Scalars and other non-map nodes end the recursion here.
    if (node.kind != ExtQVariant::Map)
        return;
    QMap<QString, ExtQVariant>& members = node.makeMap();
    // A map keeps its key order apart from its members, so a removed key has to leave both;
    // keyOrder is touched only when remove() really found the key.
    for (const char* key : {"configFtpPass", "main_password", "resv_password"}) {
        const QString name = QLatin1String(key);
        if (members.remove(name))
            node.keyOrder.removeAll(name);
    }
    for (ExtQVariant& member : members)
        dropSecrets(member);
}

// Walks the exported record along its "children", cleaning the "params" of each level, so copying
// a controller also strips the items below it.
void dropItemSecrets(ExtQVariant& record)
{
    if (record.kind != ExtQVariant::Map)
        return;
    if (record.contains(QStringLiteral("params")))
        dropSecrets(record[QStringLiteral("params")]);
    if (record.contains(QStringLiteral("children"))) {
        for (ExtQVariant& child : record[QStringLiteral("children")].items())
            dropItemSecrets(child);
    }
}

// The reconciliation with the owners only drops rows; renewing each owner
// link mirrors the owners' rows again, so template rows that were removed
// from the instance come back (rows that are there keep their place).
void restoreMirroredRows(DeviceTable& table)
{
    // The links are copied by value first, because the second loop unregisters and adds links of
    // this same table and must not depend on the collection it is changing.
    std::vector<std::pair<DeviceTable*, TableLink>> links;
    for (const auto& entry : table.ownerLinks())
        links.emplace_back(entry.first, *entry.second);
    for (auto& link : links) {
        link.first->unregisterDependent(&table);
        link.second.dependant = &table;
        link.first->addDependent(link.second, false);
    }
}

// True when at least one owner of the table is a device table model belonging to the source item.
// Owners with another kind of model, or none, fail the cast and are passed over.
bool fedBy(const DeviceTable& table, const ConfigurationItem* source)
{
    for (const auto& entry : table.ownerLinks()) {
        const auto* ownerModel = qobject_cast<const DeviceTableModel*>(entry.first->model);
        if (ownerModel && ownerModel->ownerItem() == source)
            return true;
    }
    return false;
}

QString documentText(const ExtQVariant& document, const char* member)
{
    return document.value(QLatin1String(member)).scalarText();
}

// The interface that refused a pasted device with its own tables (such a
// document is taken for a configuration template, which only a device
// takes); null for any other refusal.
ConfigurationItem* refusingInterface(ConfigurationItem* target, const ExtQVariant& document)
{
    const QString protocol = documentText(document, "protocol");
    if (document.value(QStringLiteral("_config")).scalar.toInt() != ConfigurationItem::Device
        || documentText(document, "device") != QLatin1String("_") || protocol == QLatin1String("logicNode"))
        return nullptr;
    // A paste may be aimed at a device; the interface in question is then its parent.
    ConfigurationItem* line = target;
    if (line && line->kind() == ConfigurationItem::Device)
        line = line->parent();
    if (!line || line->kind() != ConfigurationItem::Interface)
        return nullptr;
    // Only the part before the first hyphen counts: "abc-1" and "abc-2" both give "abc" and match,
    // while an id without a hyphen is compared whole.
    const auto family = [](const QString& id) { return id.section(QLatin1Char('-'), 0, 0); };
    if (family(line->value(QStringLiteral("protocol")).toString()) != family(protocol))
        return nullptr;
    return line;
}

} // namespace

void TreeViewConfiguration::doCopy()
{
    ConfigurationItem* item = currentItem();
    if (!item)
        return;
    ExtQVariant document;
    item->exportToVariant(document, false, false, true);
    // Must run before the text is written; it changes only the exported document, so the item
    // keeps its passwords.
    dropItemSecrets(document);
    QString text;
    document.writeText(text, false, 0);
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TreeViewConfiguration::doPaste()
{
    ConfigurationItem* item = currentItem();
    TreeModelConfiguration* model = configurationModel();
    if (!item || !model)
        return;
    const QByteArray bytes = QApplication::clipboard()->text(QClipboard::Clipboard).toUtf8();
    // The reader stops at a zero byte: such a text is refused, not read in part.
    if (JsonTree::zeroByteLine(bytes.constData(), size_t(bytes.size())) > 0)
        return;
    // The parser gets a writable pointer and no length, so it works on a copy with the end marked
    // by zero bytes. The buffer is declared before the tree and therefore outlives it.
    std::vector<char> buffer(bytes.constData(), bytes.constData() + bytes.size());
    buffer.push_back('\0');
    buffer.push_back('\0');
    JsonTree tree;
    if (!tree.parseText(buffer.data()))
        return;
    ExtQVariant document;
    document.assignFromJsonTree(tree);

    ConfigurationItem* controller = nullptr;
    // The refusal is looked into only after the paste has failed: refusingInterface() picks the
    // message and has no say in whether a document is accepted.
    if (model->pasteDocument(controller, item, document)) {
        model->refreshAllDeviceLists(controller);
    } else if (const ConfigurationItem* line = refusingInterface(item, document)) {
        emit model->Message(tr("Device %1 carries its own tables (\"-confTpl\"): it cannot be pasted onto "
                               "interface %2.")
                                .arg(documentText(document, "id"), line->idPath()),
                            QString(), 4);
    }
}

void TreeViewConfiguration::ExportTags()
{
    ConfigurationItem* item = currentItem();
    if (!item || item->kind() != ConfigurationItem::Device)
        return;
    DeviceTableModel* slave = item->tableModel(SlaveTable);
    if (!slave)
        return;
    const QString path = UserPrompts::fileName(
        UserPrompts::FileChoice{this, true, tr("Save File"), QString(), tr("YAML (*.yaml)")});
    // An empty path means no file was chosen, so nothing is exported.
    if (path.isEmpty())
        return;
    const ExtQVariant document = TagFiles::exportSlaveTable(slave->table);
    if (!TagFiles::save(document, path))
        UserPrompts::critical(this, tr("QEL-ZOD export operation"), tr("Error write file"));
}

void TreeViewConfiguration::ImportTags()
{
    ConfigurationItem* item = currentItem();
    if (!item || item->kind() != ConfigurationItem::Device)
        return;
    DeviceTableModel* master = item->tableModel(MasterTable);
    if (!master)
        return;
    const QString path = UserPrompts::fileName(
        UserPrompts::FileChoice{this, false, tr("Open File"), QString(), tr("YAML (*.yaml)")});
    if (path.isEmpty())
        return;
    ExtQVariant document;
    if (!TagFiles::load(path, document))
        return;
    // Refused entries don't stop the handler; they are gathered and shown in one warning, one per
    // line.
    QStringList refusals;
    TagFiles::appendToMaster(*master, document, &refusals);
    if (!refusals.isEmpty())
        UserPrompts::warning(this, tr("Import tags"), tr("Entries not imported:") + QLatin1Char('\n')
                                                          + refusals.join(QLatin1Char('\n')));
}

void TreeViewConfiguration::fillFromTemplate()
{
    ConfigurationItem* item = currentItem();
    if (!item || item->kind() != ConfigurationItem::Device)
        return;
    const QString title = tr("Fill from template");
    // Checked before the question is asked, since the loop below compares table owners with this
    // template item.
    if (!item->templateItem()) {
        UserPrompts::information(this, title, tr("This device has no template."));
        return;
    }
    QString name = item->value(QStringLiteral("title")).toString();
    if (name.isEmpty())
        name = item->id();
    const QString question = tr("All table data of device \"%1\" will be replaced by data from its template.\n"
                                "All user edits and rows added directly in the instance will be lost.\n"
                                "\n"
                                "Continue?")
                                 .arg(name);
    // No is the preselected answer, so a hasty Enter keeps the user's data.
    if (!UserPrompts::askYesNo(this, QMessageBox::Question, title, question, QMessageBox::No))
        return;

    for (DeviceTableModel* model : item->tableModels()) {
        DeviceTable& table = model->table;
        // Only a template's table has data to give back; the other tables
        // hold nothing but the user's entries.
        if (!fedBy(table, item->templateItem()))
            continue;
        const int columns = table.columnIds().size();
        // Primary columns keep their values, so each row keeps its identity while the other cells
        // lose the user's edits.
        for (const DeviceTableRowPtr& row : table.rows()) {
            for (int column = 0; column < columns; ++column) {
                if (!table.isPrimaryColumn(column))
                    row->clearCell(column);
            }
        }
        // The order matters: first rows without an owner row are dropped, then the missing ones
        // are mirrored again. With template rows A, B, C and instance rows A, C, X, the sync
        // removes X and the restore brings back B. The model is reset last, once the rows are
        // final.
        table.syncWithOwners();
        restoreMirroredRows(table);
        model->Reset();
    }
    // Done once after all tables, so the device lists are refreshed from the finished state.
    item->markChanged();
    refreshDeviceLists(item);
}
