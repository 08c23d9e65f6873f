#include "TableTab.h"

#include "WksResources.h"

#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/CustomSortFilterProxyModel.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"
#include "views/DeviceTableView.h"
#include "views/TableDelegate.h"

#include <ExtQVariant.h>

#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("table-master");

// Rows a column's width is taken from on a model reset, besides the visible
// ones: Qt's default of 1000 made the resize a large part of an import.
constexpr int kWidthSampleRows = 100;

} // namespace

TableTab::TableTab(const QString& name, const QStringList& keyColumns, QWidget* parent)
    : QWidget(parent)
{
    view = new DeviceTableView(this);
    view->horizontalHeader()->setResizeContentsPrecision(kWidthSampleRows);
    view->setTableDelegate(new TableDelegate(view));
    view->setSortingEnabled(true);

    proxy = new CustomSortFilterProxyModel(this);
    proxy->setDynamicSortFilter(false);
    proxy->setSortRole(RawValueRole);

    model = new DeviceTableModel(nullptr, this);
    proxy->setSourceModel(model);

    definition = new TreeItemConfig();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view->tableToolBar());
    layout->addWidget(view);

    loadTableDefinition(name, keyColumns);

    auto* reset = new QAction(tr("Reset sorting"), view);
    reset->setObjectName(QStringLiteral("resetSorting"));
    connect(reset, &QAction::triggered, proxy, &CustomSortFilterProxyModel::resetSorting);
    view->addAction(reset);

    connect(model, &DeviceTableModel::dependentDataChanged, this, &TableTab::someDataChanged);
}

TableTab::~TableTab()
{
    // The model keeps a plain pointer to the definition: detach it first.
    if (model)
        model->setTableDefinition(nullptr);
    delete definition;
}

void TableTab::loadTableDefinition(const QString& name, const QStringList& keyColumns)
{
    initWksResources();
    ExtQVariant columns;
    columns.load(QStringLiteral(":/WKS_CFG/tables/") + name + QStringLiteral(".yaml"), ExtQVariant::BySuffix);
    ExtQVariant document;
    document[kSection] = columns;

    // A second load starts from an empty definition, so the columns are
    // not appended twice.
    *definition = TreeItemConfig();
    definition->loadDefinition(document, kSection, {}, {}, 0, QString());
    definition->rowsEditable = name == QLatin1String("opc_ts");
    // Without given key columns the definition's naming column is the key.
    definition->keyFields = keyColumns;

    model->setTableDefinition(definition);

    view->setModel(proxy);
    view->connectUpdateActions();
    view->updateActions();
}

void TableTab::resetModel()
{
    model->Reset();
    revalidate();
}

void TableTab::revalidate()
{
    UniqueKeyStore uniqueKeys;
    ValidationNotices notices;
    model->reValidate(uniqueKeys, notices, QStringLiteral("table"), {}, {}, {}, {});
    if (markFirstOccurrences() && model->rowCount() > 0 && model->columnCount() > 0)
        emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
}

bool TableTab::markFirstOccurrences()
{
    // The validation marks only the repeats of a value; here the row that
    // holds it first is marked too, so both ends of a clash show. The
    // workstation's unique sets are plain text columns without conditions.
    bool marked = false;
    const DeviceTable& table = model->table;
    for (const TreeItemConfig::AddressGroup& group : qAsConst(definition->addressGroups)) {
        QVector<int> columns;
        for (const QString& id : group.fields) {
            const int column = table.columnIndex(id);
            if (column >= 0)
                columns.append(column);
        }
        if (columns.isEmpty())
            continue;
        // Keys with their rows sorted by hash, key and row: the repeats of a
        // key end up after its first row, without a hash node per row, and
        // most comparisons are of two numbers.
        struct KeyRow
        {
            uint hash;
            QString key;
            int row;
        };
        std::vector<KeyRow> keys;
        keys.reserve(size_t(table.rowCount()));
        for (int r = 0; r < table.rowCount(); ++r) {
            const DeviceTableRowPtr row = table.row(r);
            QString key;
            bool anyPart = false;
            for (int i = 0; i < columns.size(); ++i) {
                const QString part = row->value(columns.at(i)).scalarText();
                key += i == 0 ? part : QLatin1String("##") + part;
                anyPart = anyPart || !part.isEmpty();
            }
            // A key of empty cells only identifies nothing.
            if (anyPart) {
                const uint hash = qHash(key);
                keys.push_back({hash, std::move(key), r});
            }
        }
        std::sort(keys.begin(), keys.end(), [](const KeyRow& a, const KeyRow& b) {
            if (a.hash != b.hash)
                return a.hash < b.hash;
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : a.row < b.row;
        });
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i].key != keys[i - 1].key || (i > 1 && keys[i - 2].key == keys[i].key))
                continue;
            for (int column : qAsConst(columns)) {
                int& flags = model->cellErrors[keys[i - 1].row][column];
                marked = marked || !(flags & 1);
                flags |= 1;
            }
        }
    }
    return marked;
}

void TableTab::setReadOnlyFrom(int column)
{
    for (int i = qMax(0, column); i < definition->fields.size(); ++i)
        definition->fields[i].editable = false;
    view->viewport()->update();
}
