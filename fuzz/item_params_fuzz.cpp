// Reads arbitrary bytes as an item's "params" document and script document,
// and as cell text: the parameter model and the script holder must take any
// document, keep their model indexes sound and write back what they read.
#include "ExtQVariant.h"
#include "JsonTree.h"

#include "definitions/TreeItemConfig.h"
#include "items/CellText.h"
#include "items/ConfigurationItem.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "scripts/ScriptHolder.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// An empty group is allowed and is used below for the timeout field.
TreeItemConfigField field(const char* id, const QVariant& value, const char* group)
{
    TreeItemConfigField f;
    f.id = QString::fromLatin1(id);
    f.title = f.id;
    f.defaultValue = value;
    f.group = QString::fromLatin1(group);
    return f;
}

// One device kind with five parameters, spread over the groups main, link and an empty one, so the
// model has several groups to index. The item keeps a pointer to the kind, so the instance is
// static in the entry point.
struct Setup
{
    Setup()
    {
        static int argc = 1;
        static char name[] = "item_params_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        params.appendField(field("ip", "127.0.0.1", "main"));
        TreeItemConfigField port = field("port", 2404, "link");
        port.typeHint = QStringLiteral("int16");
        port.important = true;
        params.appendField(port);
        TreeItemConfigField mode = field("mode", QVariant(), "main");
        mode.options.selectValue = true;
        mode.options.makeOptions({QStringLiteral("tcp"), QStringLiteral("udp")}, false);
        params.appendField(mode);
        TreeItemConfigField timeout = field("timeout", 1, "");
        // The condition names the mode field and one of its two options, so the ids and option
        // texts above must stay in step with it.
        timeout.useCondition = UseCondition::fromList({QStringLiteral("mode"), QStringLiteral("!udp")});
        params.appendField(timeout);
        TreeItemConfigField source = field("line", QVariant(), "link");
        source.numberSource = QStringLiteral("parent.parent.ip");
        params.appendField(source);
        kind.appendField(field("id", QVariant(), "main"));
        kind.appendField(field("title", QVariant(), "main"));
        kind.paramsDefinition = &params;
    }

    QCoreApplication* app = nullptr;
    TreeItemConfig params{0, nullptr};
    TreeItemConfig kind{TreeItemConfig::KindDevice, nullptr};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    int errors = 0;
    // The parity of the input size drives the last argument, so both of its values are tried: 3
    // bytes pass true, 4 bytes pass false.
    const QString hex = normalizeHexString(raw, &errors, size % 2 == 1);
    for (const QChar c : hex) {
        // Lower-case letters abort as well, so the result has to be in upper case whatever the
        // input used.
        if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')) && c != QLatin1Char(' '))
            std::abort();
    }

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    ExtQVariant doc;
    // After a failed parse doc stays empty and the run goes on, so the model and the script holder
    // also meet an empty document.
    if (tree.parseText(text.data()))
        doc.assignFromJsonTree(tree);

    ConfigurationItem top;
    auto* item = new ConfigurationItem(&top);
    // The kind comes first because it carries the params definition that the parameter model is
    // built on.
    item->setDefinition(&setup.kind);
    item->setValue(QStringLiteral("id"), QStringLiteral("dev1"));
    top.appendChild(item);
    item->initParams(doc);
    ParamsModel* model = item->paramsModel();
    // The same model takes the document again with both values of the last flag, so each import
    // meets the state the previous one left.
    model->importFromVariant(doc, true, false);
    model->importFromVariant(doc, true, true);

    // What the model exports it reads back unchanged.
    const ExtQVariant grouped = model->exportToVariant(true);
    // The export is compared with a later export and not with doc, which may hold keys the
    // definition does not know.
    model->importFromVariant(grouped, false, true);
    if (model->exportToVariant(true) != grouped)
        std::abort();
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        // Groups are the top level of the model, so their parent must be the invalid index.
        if (model->parent(group).isValid())
            std::abort();
        for (int r = 0; r < model->rowCount(group); ++r) {
            const QModelIndex cell = model->index(r, 1, group);
            // Index equality covers row and column. For the cell at row 0, column 1 under group 1,
            // parent must give row 1, column 0, not the cell's own column.
            if (model->parent(cell) != group)
                std::abort();
            cell.data(Qt::DisplayRole);
            cell.data(FieldOptionsRole);
            cell.data(ParamDescriptionRole);
            // The edit follows the parent check, and the row count is asked again on each turn, so
            // later rows are checked on an already edited model.
            model->setData(cell, raw, Qt::EditRole);
        }
    }
    model->setData(QModelIndex(), QVariant(), ResetAllRole);

    // Declared after top, the holder is destroyed before the item it was given.
    ScriptHolder script(item);
    script.fromVariant(doc);
    script.toVariant();
    // Arbitrary text serves as a path here. Finding nothing is a valid outcome, so the results are
    // ignored.
    top.findByPath(raw);
    top.tableModelByPath(raw);
    return 0;
}
