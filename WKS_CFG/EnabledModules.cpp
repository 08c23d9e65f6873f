/*
 * Keeps two parallel lists, records and check boxes, in which the same position means the same
 * module; addModule extends both together. The tree methods work on the records alone, while
 * collect and showValues copy between records and boxes. So collect has to run before saveToTree
 * or exportToTree, and showValues after loadFromTree, or one side stays behind the other.
 */
#include "EnabledModules.h"

#include "ExtQVariant.h"

#include <QCheckBox>
#include <QVBoxLayout>

EnabledModules::EnabledModules(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    checkLayout = new QVBoxLayout;
    layout->addLayout(checkLayout);
    layout->addStretch();
}

EnabledModules::~EnabledModules()
{
    // The records are plain structs without a Qt parent, so they are deleted here; the check boxes
    // are children of this widget and go with it.
    qDeleteAll(modules);
}

void EnabledModules::addModule(const QString& moduleKey, const QString& caption)
{
    auto* module = new EnabledModule;
    module->key = moduleKey;
    module->caption = caption;
    modules.append(module);
    auto* box = new QCheckBox(caption, this);
    checkBoxes.append(box);
    checkLayout->addWidget(box);
}

void EnabledModules::collect()
{
    for (int i = 0; i < modules.size(); ++i)
        modules[i]->enabled = checkBoxes[i]->isChecked();
}

void EnabledModules::saveToTree(ExtQVariant& map) const
{
    ExtQVariant& node = map[key];
    node.setKind(ExtQVariant::Map);
    for (const EnabledModule* module : modules)
        node[module->key] = ExtQVariant(module->enabled);
}

void EnabledModules::loadFromTree(const ExtQVariant& map)
{
    const ExtQVariant& node = map.value(key);
    if (node.kind != ExtQVariant::Map)
        return;
    for (EnabledModule* module : modules) {
        const ExtQVariant& flag = node.value(module->key);
        // An entry without a valid scalar also leaves the flag alone, so a null does not switch a
        // module off.
        if (flag.kind == ExtQVariant::Scalar && flag.scalar.isValid())
            module->enabled = flag.scalar.toBool();
    }
}

void EnabledModules::showValues()
{
    for (int i = 0; i < modules.size(); ++i)
        checkBoxes[i]->setChecked(modules[i]->enabled);
}

void EnabledModules::exportToTree(ExtQVariant& document) const
{
    QStringList keys;
    for (const EnabledModule* module : modules) {
        if (module->enabled)
            keys.append(module->key);
    }
    // Glimra reads null, not an empty list, when no module is enabled.
    document[key] = keys.isEmpty() ? ExtQVariant() : ExtQVariant::fromStringList(keys);
}
