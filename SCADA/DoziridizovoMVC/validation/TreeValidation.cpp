// The validation pass over a configuration tree.
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"
#include "tables/DeviceTableRow.h"
#include "tables/SharedTableReads.h"
#include "validation/JoinedThreads.h"
#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#ifdef __linux__
#include <sched.h>
#endif
#include <unordered_map>

namespace {

// Looks the text up in the CommonTreeModel context, so the messages of these free functions share
// that class's translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("CommonTreeModel", text);
}

// Tables of one controller, by the id path of their item.
// Beyond a few threads the checks wait on memory more than they gain.
constexpr int maxTableCheckThreads = 8;

// The pointers lead into the table models and own nothing, so they hold only while no model is
// removed or replaced during the pass.
struct ControllerTables
{
    DeviceTableRegistry master;
    DeviceTableRegistry soft;
    // Filed under an empty key, so a controller has at most one entry here and a later table
    // replaces an earlier one.
    DeviceTableRegistry external;
};

// Zero means no number was set, and tableCheckThreads() then works it out from the processors.
std::atomic<int> tableCheckThreadCount{0};

// The table checks of one item, made ahead of its validation.
struct ItemTableChecks
{
    ConfigurationItem* item = nullptr;
    // Points into the caller's hash or at a static empty set; the hash must not change while
    // entries are in use.
    const ControllerTables* tables = nullptr;
    QSet<QString> referenced;
    std::vector<TableCheck> checks;
};

// Makes each item's table checks, the items shared out among this thread
// and helpers. Only reads: nothing else runs on the configuration meanwhile,
// and each item's checks land in its own entry, so what is found does not
// depend on which thread found it.
void checkTablesAhead(std::vector<ItemTableChecks>& items, int threads)
{
    // The items with the most rows first, so that a large one does not
    // start last and hold up the end.
    std::vector<std::pair<qint64, size_t>> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        ConfigurationItem* item = items[i].item;
        qint64 rows = 0;
        // A device's children are counted with it, so its weight covers their tables too.
        QList<ConfigurationItem*> checked{item};
        if (item->kind() == ConfigurationItem::Device)
            checked.append(item->children());
        for (ConfigurationItem* one : qAsConst(checked)) {
            const QMap<int, DeviceTableModel*> models = one->tableModels();
            for (const DeviceTableModel* model : models)
                rows += model->table.rowCount();
        }
        // Negated so that the ascending sort puts the largest first: rows 10, 500, 10 become -10,
        // -500, -10 and give the order 1, 0, 2, equal counts keeping their place.
        order.emplace_back(-rows, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<qint64, size_t>& a, const std::pair<qint64, size_t>& b) { return a.first < b.first; });
    // The shared counter hands each position in the order to exactly one thread, so no entry is
    // written by two; a thread stops once its number is past the end.
    std::atomic<size_t> next{0};
    auto work = [&items, &order, &next] {
        const SharedTableReads shared;
        for (size_t n = next++; n < order.size(); n = next++) {
            ItemTableChecks& entry = items[order[n].second];
            entry.item->checkTables(entry.referenced, entry.tables->master, entry.tables->soft,
                                    entry.tables->external, entry.checks);
        }
    };
    JoinedThreads helpers;
    // Counts from 1 because the calling thread works as well: 4 threads mean 3 helpers.
    for (int i = 1; i < threads; ++i)
        helpers.start(work);
    work();
    // The helpers use local variables by reference and fill entries the caller reads next, so they
    // must have ended before the return.
    helpers.join();
}

} // namespace

// Zero or a negative number brings back the default taken from the processors.
void setTableCheckThreads(int threads)
{
    tableCheckThreadCount = threads;
}

int tableCheckThreads()
{
    const int threads = tableCheckThreadCount;
    if (threads > 0)
        return threads;
    int processors = QThread::idealThreadCount();
#ifdef __linux__
    // Those the process may run on, where it was given fewer.
    cpu_set_t allowed;
    // A failed call leaves the first figure standing; with 16 processors of which the process may
    // use 4, the result is 4.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        processors = qMin(processors, CPU_COUNT(&allowed));
#endif
    return qMax(1, processors);
}

// Looks only at direct children of the base item. The mark is set before the refresh, so if
// refreshing clears it, the types count as stale again at the next pass.
void CommonTreeModel::refreshStaleTypes()
{
    for (ConfigurationItem* controller : m_baseItem->children()) {
        if (controller->kind() == ConfigurationItem::Controller && !controller->typesCurrent()) {
            controller->setTypesCurrent(true);
            controller->refreshAllTypes();
        }
    }
}

// Returns false as soon as one check of an item or its params fails, yet goes on to the end so
// that all findings are gathered. Tables and id counts are collected over the whole tree first,
// because checking one item needs its neighbours' data.
bool CommonTreeModel::validate(QList<ValidationNotice>& notices)
{
    bool result = true;
    QList<ConfigurationItem*> items;
    m_baseItem->collectItems(items, 0);

    refreshStaleTypes();

    // Controllers' addresses.
    QMap<QString, QStringList> addresses;
    for (ConfigurationItem* controller : m_baseItem->children()) {
        if (controller->kind() != ConfigurationItem::Controller)
            continue;
        QStringList list;
        const ParamsModel* params = controller->paramsModel();
        int n = 0;
        for (const char* id : {"ip", "ip_alternative", "reservedIP", "reservedIP_alternative"}) {
            QString text = params ? params->value(QLatin1String(id)).toString() : QString();
            if (n++ > 0 && text == QLatin1String("0.0.0.0"))
                text.clear();
            list.append(text);
        }
        addresses.insert(controller->id().toLower(), list);
    }

    // Tables by controller.
    QHash<ConfigurationItem*, ControllerTables> tables;
    // The kinds are taken one after another, so where two items share a key, the one of the later
    // kind stays in the registry.
    for (int kind : {ConfigurationItem::Device, ConfigurationItem::DeviceConfTemplate, ConfigurationItem::LogicNode}) {
        for (ConfigurationItem* item : qAsConst(items)) {
            if (item->kind() != kind)
                continue;
            // The lookups further down make the same findParent call, so each item gets the
            // registries it was filed under.
            ControllerTables& own = tables[item->findParent(ConfigurationItem::Controller, false)];
            const QString path = item->idPath(0);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::Master))
                own.master.insert(path, &model->table);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::Soft))
                own.soft.insert(path, &model->table);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::SoftExternal))
                own.external.insert(QString(), &model->table);
        }
    }

    // Ids by parent.
    QHash<ConfigurationItem*, QHash<QString, int>> idCounts;
    // Counted per parent, so the same id under different parents is no clash; two siblings with
    // one id both see a count of 2 and both get the message.
    for (ConfigurationItem* item : qAsConst(items))
        ++idCounts[item->parent()][item->id()];

    // Device tables are checked ahead on several threads where they may be,
    // their findings taken over below in the order of the pass.
    std::vector<ItemTableChecks> ahead;
    const int threads = qMin(tableCheckThreads(), maxTableCheckThreads);
    // With one thread, or while row values are cached, nothing is made ahead and each item's
    // validate() gets a null pointer for its checks.
    if (threads > 1 && !rowValueCaching()) {
        // Static, since entries keep its address after the loop that fills them.
        static const ControllerTables none;
        for (ConfigurationItem* item : qAsConst(items)) {
            // The same condition as in the main loop, so no checks are made for items that loop
            // passes over.
            if (!item->ownEnabled() || (item->parent() && !item->parent()->isEnabled(true)))
                continue;
            if (item->kind() != ConfigurationItem::Device && item->kind() != ConfigurationItem::LogicNode)
                continue;
            if (!item->tablesCheckOnAnyThread())
                continue;
            const auto own = tables.constFind(item->findParent(ConfigurationItem::Controller, false));
            ahead.push_back({item, own == tables.constEnd() ? &none : &own.value(), item->referencedBindings(), {}});
        }
    }
    std::unordered_map<ConfigurationItem*, std::vector<TableCheck>*> checkedAhead;
    // A single item would gain nothing from helpers and is left to the main loop.
    if (ahead.size() > 1) {
        ItemProfileScope profile(QStringLiteral("CommonTreeModel::validate tables"));
        // No more threads than items: 8 threads and 3 items make 3.
        checkTablesAhead(ahead, int(qMin<size_t>(size_t(threads), ahead.size())));
        // The stored addresses stay good because the vector no longer grows.
        for (ItemTableChecks& entry : ahead)
            checkedAhead.emplace(entry.item, &entry.checks);
    }

    // A letter, then up to 254 letters, digits, underscores or hyphens: "a1" fits, "1a" does not.
    static const QRegularExpression idPattern(QStringLiteral("^[a-zA-Z][a-zA-Z0-9_-]{0,254}$"));
    // Handed to every params check of this pass, so a later item is checked against what earlier
    // ones left there.
    QMap<QString, PortRegistry> registries;
    ParamsValidationPass paramsPass;
    for (ConfigurationItem* item : qAsConst(items)) {
        if (!item->ownEnabled() || (item->parent() && !item->parent()->isEnabled(true))) {
            // Clears what an earlier pass reported while the item was still enabled.
            item->setIssues(QStringList());
            continue;
        }
        // Templates only lend their tables to the registries above; they are not checked
        // themselves.
        if (item->kind() == ConfigurationItem::DeviceConfTemplate)
            continue;
        QStringList messages;
        // Keeps three results in step: the item's own messages, the notice list and the return
        // value.
        auto finding = [&](const QString& text) {
            messages.append(text);
            notices.append(ValidationNotice(text).setNode(item->idPath(0)).setLevel(3));
            result = false;
        };
        const QString id = item->id();
        if (idCounts.value(item->parent()).value(id) >= 2)
            finding(tr("Id already used."));
        if (id.isEmpty() || !idPattern.match(id).hasMatch())
            finding(tr("Id must contains a-zA-Z0-9_"));
        ConfigurationItem* controller = item->findParent(ConfigurationItem::Controller, true);
        if (item->kind() == ConfigurationItem::Device || item->kind() == ConfigurationItem::LogicNode) {
            // An item without an entry gets empty registries.
            const ControllerTables own = tables.value(item->findParent(ConfigurationItem::Controller, false));
            const auto found = checkedAhead.find(item);
            if (!item->validate(notices, own.master, own.soft, own.external, messages,
                                found == checkedAhead.end() ? nullptr : found->second))
                result = false;
        }
        if (ParamsModel* params = item->paramsModel()) {
            if (!params->validate(notices, registries, controller ? controller->id() : QString(), addresses,
                                 &paramsPass))
                finding(tr("Params data is invalid."));
        }
        // Also runs with an empty list, which removes messages of an earlier pass from an item
        // that is now in order.
        item->setIssues(messages);
    }
    return result;
}
