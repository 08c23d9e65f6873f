// Reads arbitrary bytes as a project document and loads its configuration
// into an item tree (controller, protocol, interface, device, logic node),
// then works the table models. What the tree saves must load into a fresh
// tree and save again unchanged.
#include "FuzzDocument.h"
#include "ExtQVariant.h"
#include "JsonTree.h"

#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The title repeats the id and the type starts as string. Callers change the returned copy before
// appending it when a field needs more.
TreeItemConfigField field(const char* id, const QVariant& value = QVariant(), const char* group = "main")
{
    TreeItemConfigField f;
    f.id = QString::fromLatin1(id);
    f.title = f.id;
    f.type = QStringLiteral("string");
    f.defaultValue = value;
    f.group = QString::fromLatin1(group);
    return f;
}

// Holds the fixed definitions that the input is loaded against, so only the document varies
// between runs. Items and kinds refer to these members by address, so the one instance must
// outlive every tree and must not be copied or moved.
struct Kinds
{
    Kinds()
    {
        // QCoreApplication keeps referring to argc and argv after its constructor returns, so they
        // are static and not locals.
        static int argc = 1;
        static char name[] = "item_document_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        // All five kinds carry the same five fields and share one params definition, so a document
        // can set these ids at any level.
        for (TreeItemConfig* kind : {&controller, &protocol, &iface, &device, &logicNode}) {
            for (const char* id : {"id", "title", "device", "protocol", "plc"})
                kind->appendField(field(id));
            kind->paramsDefinition = &params;
        }
        controller.idTemplate = QStringLiteral("plc%1");
        device.idTemplate = QStringLiteral("dev%1");
        logicNode.hasScript = true;
        params.appendField(field("address", 1));
        params.appendField(field("period", 1000, "poll"));
        TreeItemConfigField type = field("type", 0);
        type.type = QStringLiteral("select");
        type.options.options = {FieldOption{QStringLiteral("Bool"), 0, -1, -1, {}, {}},
                                FieldOption{QStringLiteral("Int"), 1, -1, -1, {}, {}}};
        // The value 1 here is the Int option above, and the column is the addr field appended
        // below. These strings must keep matching if the options or field ids change.
        type.onchangeValues = QStringList{QStringLiteral("1")};
        type.onchangeColumn = QStringLiteral("addr");
        type.onchangeValue = QStringLiteral("0");
        master.appendField(field("name"));
        master.appendField(type);
        master.appendField(field("addr", 0));
        master.appendField(field("_use", true));
        TreeItemConfigField comment = field("comment");
        comment.isPrimary = false;
        master.appendField(comment);
        master.autoIncrementFieldId = QStringLiteral("addr");
        soft.appendField(field("name"));
        soft.appendField(field("expression"));
        soft.appendField(field("_use", true));
        // The soft definition serves several table types and kinds at once, so a change to its
        // fields reaches all of them.
        device.tables.insert(TreeItemConfig::Master, &master);
        device.tables.insert(TreeItemConfig::Soft, &soft);
        device.tables.insert(TreeItemConfig::SoftSlave, &soft);
        logicNode.tables.insert(TreeItemConfig::ScriptBinding, &soft);
        protocol.tables.insert(TreeItemConfig::Devices, &soft);
    }

    // Picks the definition from the level in the tree. Only level 2 looks at the document: one
    // with a script key becomes a logic node, any other a protocol. Every level past 3 is a
    // device.
    TreeItemConfig* at(int depth, const ExtQVariant& document)
    {
        switch (depth) {
        case 1:
            return &controller;
        case 2:
            return document.contains(QStringLiteral("script")) ? &logicNode : &protocol;
        case 3:
            return &iface;
        default:
            return &device;
        }
    }

    // Recreates the document's nesting as items, parent before children. It is called with depth 1
    // and stops above 5, so at most five levels are built, levels 4 and 5 both as devices. The
    // limit also bounds the recursion for deeply nested input.
    void build(ConfigurationItem* parent, const ExtQVariant& document, int depth)
    {
        if (depth > 5)
            return;
        for (const ExtQVariant& childDocument : document.value(QStringLiteral("children")).itemList) {
            auto* child = new ConfigurationItem(parent);
            // The kind is set and the defaults are filled before the import, so imported values
            // land on a typed item and replace defaults, not the other way round.
            child->setDefinition(at(depth, childDocument));
            child->initValues();
            parent->appendChild(child);
            child->importFromVariant(childDocument);
            build(child, childDocument, depth + 1);
        }
    }

    // These initialisers run before the constructor body, so every definition already exists when
    // the body links them to each other.
    QCoreApplication* app = nullptr;
    TreeItemConfig params{0, nullptr};
    TreeItemConfig master{0, nullptr};
    TreeItemConfig soft{0, nullptr};
    TreeItemConfig controller{TreeItemConfig::KindController, nullptr};
    TreeItemConfig protocol{TreeItemConfig::KindProtocol, nullptr};
    TreeItemConfig iface{TreeItemConfig::KindInterface, nullptr};
    TreeItemConfig device{TreeItemConfig::KindDevice, nullptr};
    TreeItemConfig logicNode{TreeItemConfig::KindLogicNode, nullptr};
};

// Reads, edits and resets cells, then changes the row order and count, and finally walks the whole
// edit history back and forward again.
void workModel(DeviceTableModel* model, const QVariant& text)
{
    // The counts are taken once, before any edit. At most 8 rows are worked, which keeps a large
    // table from using up the run.
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    for (int r = 0; r < rows && r < 8; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QModelIndex cell = model->index(r, c);
            for (int role : {0, 2, 3, 8, 9, 10, 270, 261, 275, 276, 277, 278})
                cell.data(role);
            model->setData(cell, text, Qt::EditRole);
            model->setData(cell, QVariant(), ResetValueRole);
        }
    }
    model->insertRows(0, 2);
    model->moveRow(0, 1);
    model->removeRows(1, 1);
    // The invalid index asks about the model as a whole, not a cell. The loop ends only when the
    // model reports nothing left to undo, so each Undo must shorten the history. The redo loop
    // depends on this one having filled its side.
    while (model->data(QModelIndex(), CanUndoRole).toBool())
        model->Undo();
    while (model->data(QModelIndex(), CanRedoRole).toBool())
        model->Redo();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the whole process, since only one QCoreApplication may
    // exist at a time.
    static Kinds kinds;
    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;
    const ExtQVariant& configuration = document.value(QStringLiteral("configuration"));

    ExtQVariant first;
    {
        // The first tree turns the input into the form the tree itself writes. The input is not
        // compared directly, as it may hold content the items do not keep.
        ConfigurationItem top;
        kinds.build(&top, configuration, 1);
        top.exportToVariant(first, false, false, false);
    }
    ExtQVariant second;
    {
        ConfigurationItem top;
        // The first export takes the place of the configuration, so it must hold its items under
        // the same children key that build reads.
        kinds.build(&top, first, 1);
        top.exportToVariant(second, false, false, false);
        // The models are worked only after the second export is taken, so their edits cannot
        // affect the comparison below.
        QList<ConfigurationItem*> items;
        top.collectItems(items, 0);
        for (ConfigurationItem* item : items) {
            // The cell text is the start of the input, at most 16 bytes: a 40-byte input gives 16,
            // a 5-byte input all 5.
            for (DeviceTableModel* model : item->tableModels())
                workModel(model, QString::fromUtf8(reinterpret_cast<const char*>(data), int(size < 16 ? size : 16)));
        }
    }
    if (second != first)
        std::abort();
    return 0;
}
