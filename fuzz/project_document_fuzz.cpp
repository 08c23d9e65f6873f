// Reads arbitrary bytes as a project document, loads it into a
// configuration tree over the shipped definitions and writes the archive
// copy; that copy, loaded and written again, must give the very same bytes.
// Left out of the comparison: trees in which two items share an id path
// (their tables mirror rows under one key twice, and a table keeps one row
// per key when read; the validation reports such ids), and trees with a
// table with rows keyed by a column it does not have (the message table of the
// message protocol is keyed by "_conf" without that column, so its mirrored
// rows never meet the rows read back).
#include "FuzzDocument.h"
#include "FuzzProject.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool comparable(const ConfigurationItem* root)
{
    QList<ConfigurationItem*> items;
    root->collectItems(items, 0);
    QSet<QString> paths;
    for (const ConfigurationItem* item : items) {
        const QString path = item->idPath(0);
        if (paths.contains(path))
            return false;
        paths.insert(path);
        for (const DeviceTableModel* model : item->tableModels()) {
            if (model->table.rowCount() == 0)
                continue;
            const QStringList columns = model->table.columnIds();
            for (const QString& key : model->table.keyColumnIds()) {
                if (!key.startsWith(QLatin1Char('#')) && !columns.contains(key))
                    return false;
            }
        }
    }
    return true;
}

// Loads the document into a fresh tree and writes the archive copy; false
// when the load or the write refused, or the tree is outside the comparison.
bool loadAndSave(TreeModelTemplates& templates, const QString& folder, const ExtQVariant& document,
                 QByteArray& out)
{
    TreeModelConfiguration model(nullptr, &templates);
    model.definitions = templates.definitions;
    model.setProjectFolder(folder);
    QString description;
    if (!model.load(document, description, true) || !comparable(model.baseItem()))
        return false;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    return model.save(&buffer, description);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzProject& project = fuzzProject();
    if (!project.manager)
        return 0;
    static TreeModelTemplates* templates = [&project] {
        auto* made = new TreeModelTemplates(nullptr);
        made->definitions = project.manager->itemConfigManager();
        made->addProtocols(project.manager->protocolDefinitions());
        return made;
    }();

    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;
    QByteArray first;
    if (!loadAndSave(*templates, project.folder.path(), document, first))
        return 0;

    ExtQVariant reread;
    if (!documentFromYamlBytes(reinterpret_cast<const uint8_t*>(first.constData()), size_t(first.size()), reread)) {
        std::fprintf(stderr, "the written project document does not read back\n");
        std::abort();
    }
    QByteArray second;
    if (!loadAndSave(*templates, project.folder.path(), reread, second)) {
        std::fprintf(stderr, "the written project document does not load completely\n");
        std::abort();
    }
    if (second != first) {
        std::fprintf(stderr, "second save differs from the first:\n--- first\n%s\n--- second\n%s\n",
                     first.constData(), second.constData());
        std::abort();
    }
    return 0;
}
