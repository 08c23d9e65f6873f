// Pastes arbitrary bytes, read as a YAML item document, into a configuration
// tree built from the shipped definitions, as the configuration view's paste
// does with clipboard text: under the base and under every item of the tree.
// The same document is then appended to a device's master table as a tag
// file. The tree must still export, and the saved project (written as text
// and read back) must load again.
#include "FuzzDocument.h"
#include "FuzzProject.h"

#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>
#include <tags/TagFiles.h>

#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

ConfigurationItem* add(TreeModelConfiguration& model, const QString& definition, int kind, ConfigurationItem* parent,
                       const QString& id, const QString& protocol, const ExtQVariant& extra = ExtQVariant())
{
    ConfigurationItem* item = model.insertItem(definition, kind, parent);
    ExtQVariant record = extra;
    record[QStringLiteral("id")] = ExtQVariant(id);
    item->importFromVariant(record);
    if (!protocol.isEmpty())
        item->setValue(QStringLiteral("protocol"), protocol);
    return item;
}

// A controller with a master device on its own tables, a device without
// template, a slave device and a logic node; global declarations with a
// channel.
ConfigurationItem* buildFixture(TreeModelConfiguration& model)
{
    ExtQVariant variant;
    variant[QStringLiteral("plc")] = ExtQVariant("plc");
    ConfigurationItem* plc = add(model, QStringLiteral("plc"), 1, nullptr, QStringLiteral("plc1"), QString(), variant);
    ConfigurationItem* modbus =
        add(model, QStringLiteral("modbus_m"), 2, plc, QStringLiteral("modbus_m"), QStringLiteral("modbus_m"));
    ConfigurationItem* line = add(model, QStringLiteral("modbus_m"), 3, modbus, QStringLiteral("i1"), QStringLiteral("modbus_m"));
    ExtQVariant own;
    own[QStringLiteral("device")] = ExtQVariant("_");
    ConfigurationItem* master = add(model, QStringLiteral("modbus_m-confTpl"), 4, line, QStringLiteral("dev1"),
                                    QStringLiteral("modbus_m"), own);
    add(model, QStringLiteral("modbus_m"), 4, line, QStringLiteral("dev2"), QStringLiteral("modbus_m"));
    ConfigurationItem* slave =
        add(model, QStringLiteral("IEC104_s"), 2, plc, QStringLiteral("IEC104_s"), QStringLiteral("IEC104_s"));
    ConfigurationItem* slaveLine = add(model, QStringLiteral("IEC104_s"), 3, slave, QStringLiteral("i1"), QStringLiteral("IEC104_s"));
    add(model, QStringLiteral("IEC104_s"), 4, slaveLine, QStringLiteral("d1"), QStringLiteral("IEC104_s"));
    add(model, QStringLiteral("logicNode"), 6, plc, QStringLiteral("n1"), QStringLiteral("logicNode"));
    ExtQVariant declarations;
    declarations[QStringLiteral("plc")] = ExtQVariant("globalDeclarations");
    ConfigurationItem* global = add(model, QStringLiteral("globalDeclarations"), 8, nullptr, QStringLiteral("global"),
                                    QString(), declarations);
    add(model, QStringLiteral("channel"), 9, global, QStringLiteral("channel1"), QStringLiteral("channel"));
    model.refreshAllDeviceLists(nullptr);
    return master;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "tree_paste_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzProject& project = fuzzProject();
    if (!project.manager)
        return 0;

    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;

    TreeModelTemplates templates(nullptr);
    templates.definitions = project.manager->itemConfigManager();
    TreeModelConfiguration model(nullptr, &templates);
    project.manager->initModel(&model);
    ConfigurationItem* masterDevice = buildFixture(model);

    QList<ConfigurationItem*> targets{nullptr};
    model.baseItem()->collectItems(targets, 0);
    for (ConfigurationItem* target : qAsConst(targets)) {
        ConfigurationItem* controller = nullptr;
        if (model.pasteDocument(controller, target, document))
            model.refreshAllDeviceLists(controller);
    }

    if (DeviceTableModel* master = masterDevice->tableModel(0))
        TagFiles::appendToMaster(*master, document);
    model.refreshAllDeviceLists(nullptr);

    ExtQVariant saved;
    model.toDocument(saved);
    QString text;
    saved.writeText(text, false, 0);
    const QByteArray bytes = text.toUtf8();
    ExtQVariant reread;
    if (!documentFromYamlBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), reread))
        fail("the saved project does not read back");

    TreeModelTemplates reloadedTemplates(nullptr);
    reloadedTemplates.definitions = project.manager->itemConfigManager();
    TreeModelConfiguration reloaded(nullptr, &reloadedTemplates);
    project.manager->initModel(&reloaded);
    QString description;
    if (!reloaded.load(reread, description, true))
        fail("the saved project does not load");
    if (reloaded.baseItem()->childCount() != model.baseItem()->childCount())
        fail("the reloaded project lost top items");
    ExtQVariant again;
    reloaded.toDocument(again);
    return 0;
}
