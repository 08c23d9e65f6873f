// Reads arbitrary bytes as a meta-definition and builds every kind of
// item-kind definition from it: common fields and lists, a controller, a
// protocol (master and slave side), a logic node and plain sections.
#include "ExtQVariant.h"
#include "JsonTree.h"

#include <definitions/TreeItemConfig.h>
#include <registry/TreeItemConfigManager.h>

#include <cstdint>
#include <vector>

namespace {

// The results are thrown away on purpose: the lookups only have to survive whatever fields,
// options and conditions the input produced.
void touchLookups(TreeItemConfig* config)
{
    if (!config)
        return;
    QStringList out;
    config->fieldIds(out);
    config->fieldGroups(out, true);
    config->nameFieldId();
    config->keyFieldIds();
    config->markedFieldIndex();
    config->markedFieldIndexes();
    config->ubjsonHints();
    config->defaultValues();
    // The loop steps one past both ends: with 3 fields it asks for titles -1 to 3, so fieldTitle
    // must cope with an index outside the list.
    for (int i = -1; i <= config->fields.size(); ++i)
        config->fieldTitle(i);
    for (const TreeItemConfigField& field : config->fields) {
        field.options.titleOf(field.defaultValue);
        field.options.titleByIndex(field.defaultValue);
        field.options.optionToolTip(field.defaultValue);
        field.options.titlesByValue();
        field.useCondition.matches(field.defaultValue.toString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // parseText gets a writable pointer and no length, so it works on a terminated copy and the
    // input bytes stay untouched.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    tree.parseText(text.data());
    ExtQVariant document;
    document.assignFromJsonTree(tree);

    TreeItemConfigManager manager;
    manager.loadCommonFields(document);
    manager.buildPlc(QStringLiteral("alt"), document);
    manager.buildProtocol(QStringLiteral("archiver_s"), document);
    // The slave side needs its own copy, because the unforced document is still used by
    // buildLogicNode and the section loop below. Setting type here reaches the slave side whatever
    // the input says.
    ExtQVariant slave = document;
    slave["meta"]["type"] = ExtQVariant(QStringLiteral("slave"));
    slave["meta"]["useDiag"] = ExtQVariant(true);
    manager.buildProtocol(QStringLiteral("IEC61850_m"), slave);
    manager.buildLogicNode(document);
    for (TreeItemConfig* config : manager.ownedConfigs())
        touchLookups(config);

    // Each mode starts with a new config, but within one mode every section loads into the same
    // config, on top of the sections before it.
    for (int mode = 0; mode <= 6; ++mode) {
        TreeItemConfig config;
        config.tableType = TreeItemConfig::Slave;
        for (const QString& section : document.keys())
            config.loadDefinition(document, section, manager.commonLists(), manager.commonFields(), mode, "alt");
        touchLookups(&config);
    }
    return 0;
}
