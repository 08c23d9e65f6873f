// Reads arbitrary bytes as a YAML-subset table document and merges it into
// an owner table that a dependant table mirrors, twice: the second read must
// add no row, and the written form must read back into the same rows.
#include "FuzzDocument.h"
#include "tables/DeviceTable.h"

#include "ExtQVariant.h"
#include "JsonTree.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<DeviceTable> makeTable(const QStringList& columns, const QStringList& keys, const QString& path)
{
    auto table = std::make_unique<DeviceTable>();
    table->setColumns(columns);
    table->setKeyColumns(keys);
    for (const QString& id : columns)
        table->primaryColumns.append(id == QLatin1String("name"));
    table->setPathAndTitle(path, QString());
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "device_table_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        // The reorder debug lines would drown the fuzzer's own output.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QCoreApplication(argc, argv);
    }();
    (void)app;

    ExtQVariant doc;
    if (!documentFromYamlBytes(data, size, doc))
        return 0;

    const bool qualified = size > 0 && (data[0] & 1);
    auto owner = makeTable({"name", "Type", "n", "_use"},
                           qualified ? QStringList{"#ID", "name"} : QStringList{"name"}, "/plc1%table-master");
    owner->setColumnCheck(1, [](DeviceTableRow* r) { return r->variantByName("_use").toBool(); });
    owner->setColumnCheck(2, [](DeviceTableRow* r) { return r->variantByName("Type") == "arr"; });
    auto mirror = makeTable({"name", "n"}, {"#ID", "name"}, "/dev%table-slave");
    owner->addDependent(TableLink{mirror.get(), 1, 2}, false);

    owner->importFromVariant(doc);
    const int rows = owner->rowCount();
    owner->importFromVariant(doc);
    if (owner->rowCount() != rows)
        std::abort();

    auto copy = makeTable(owner->columnIds(), owner->keyColumnIds(), owner->path());
    copy->importFromVariant(owner->exportToVariant());
    if (copy->rowCount() != owner->rowCount())
        std::abort();

    mirror->syncWithOwners();
    mirror->reorderData();
    owner->setEnabled(false);
    owner->setEnabled(true);
    mirror.reset();
    owner->clear();
    return 0;
}
