/*
 * Compiles a project's scripts one after another on a single shared script object. compileAll()
 * gathers the holders, then for each one prepareTarget() loads controller parameters and tag maps
 * before the compile job runs. As the object is shared, whatever is not set again for a script
 * carries over from the one before, so preparation must come first each time.
 */
#include "ProjectScripts.h"

#include <ScriptCompileJob.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/CommonTreeModel.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <script/PascalWrapper.h>
#include <scripts/ScriptHolder.h>

#include <QStringList>

namespace {

QString cellText(const DeviceTableModel* model, int row, int column)
{
    return model->data(model->index(row, column), Qt::DisplayRole).toString().toLower();
}

// Walks depth first, a parent before its children. The list keeps raw pointers, so the items must
// hold on to their scripts until the list is used up. Blank scripts are left out and so get no
// report.
void collectHolders(ConfigurationItem* item, QList<ScriptHolder*>& out)
{
    if (!item)
        return;
    const std::shared_ptr<ScriptHolder> holder = item->script();
    if (holder && !holder->text().trimmed().isEmpty())
        out.append(holder.get());
    for (ConfigurationItem* child : item->children())
        collectHolders(child, out);
}

} // namespace

void ProjectScripts::buildTagMaps(const DeviceTableModel* externalTags, QMap<QString, QMap<QString, QString>>& nested,
                                  QMultiMap<QString, QString>& flat)
{
    nested.clear();
    flat.clear();
    if (!externalTags)
        return;
    const int rows = externalTags->rowCount(QModelIndex());
    for (int row = 0; row < rows; ++row) {
        const QString name = cellText(externalTags, row, 0);
        const QString device = cellText(externalTags, row, 4);
        const QString tag = cellText(externalTags, row, 5);
        // replace() keeps one name per tag, so the last row wins: with rows pump1/dev1/t and
        // pump2/dev2/t the flat map has t to pump2, while the nested map keeps both under their
        // devices.
        flat.replace(tag, name);
        nested[device][tag] = name;
    }
}

void ProjectScripts::prepareTarget(PascalWrapper* wrapper, ScriptHolder* holder, ConfigurationItem* root)
{
    if (!wrapper || !holder)
        return;
    ConfigurationItem* item = holder->ownerItem();
    ConfigurationItem* controller = item ? item->findParent(TreeItemConfig::KindController, true) : nullptr;
    if (controller) {
        if (const ParamsModel* params = controller->paramsModel())
            wrapper->setTargetParams(params->exportToVariant(true));
    } else if (root) {
        // Outside any controller the last top-level controller's parameters stay.
        for (ConfigurationItem* child : root->children()) {
            if (child->kind() == TreeItemConfig::KindController && child->paramsModel())
                wrapper->setTargetParams(child->paramsModel()->exportToVariant(true));
        }
    }

    // An item without external tags gets empty maps, never the maps of the
    // script prepared before.
    QMap<QString, QMap<QString, QString>> nested;
    QMultiMap<QString, QString> flat;
    if (item)
        buildTagMaps(item->tableModel(TreeItemConfig::SoftExternal), nested, flat);
    wrapper->setTagIndexMap(nested);
    wrapper->setGlobalTagIndexMap(flat);
}

// Returns false without any report when the script object or the tree is missing, and true when
// there is nothing to compile. The report function must be callable, as it is called unchecked for
// each script.
bool ProjectScripts::compileAll(ConfigurationManager& manager, const Report& report)
{
    PascalWrapper* wrapper = manager.scriptObject();
    ConfigurationItem* root = manager.configurationModel() ? manager.configurationModel()->baseItem() : nullptr;
    if (!wrapper || !root)
        return false;
    QList<ScriptHolder*> holders;
    if (CommonTreeModel* scripts = manager.scriptsModel())
        collectHolders(scripts->baseItem(), holders);
    collectHolders(root, holders);

    bool all = true;
    for (ScriptHolder* holder : qAsConst(holders)) {
        ConfigurationItem* item = holder->ownerItem();
        const QString path = item ? item->idPath(0) : holder->scriptId();
        prepareTarget(wrapper, holder, root);
        // The text is taken once, so the text recorded as compiled is the same text the job was
        // given.
        const QString text = holder->text();
        ScriptCompileJob job(wrapper, holder->scriptId());
        const bool ran = job.run({{text, holder}});
        const QString errors = ran ? ScriptCompileJob::errorText(*wrapper) : job.libraryError;
        const bool compiled = ran && job.compileResult && wrapper->buildError().isEmpty();
        if (compiled)
            holder->setCompiledText(text);
        report(path, compiled, errors);
        // A failure does not end the loop; the remaining scripts are still compiled and reported.
        all = all && compiled;
    }
    return all;
}
