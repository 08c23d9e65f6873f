// Reads arbitrary bytes as an SCL file, builds the tag tree from what was read
// and collects every tag with every report checked.
#include "CIDFileModel.h"
#include "CIDReader.h"

#include <QByteArray>
#include <QSet>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CIDReader reader;
    if (!reader.readData(QByteArray(reinterpret_cast<const char *>(data), int(size))))
        return 0;
    CIDFileModel model(&reader);
    model.build();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex node = model.index(row, 0);
        model.setData(node, Qt::Checked, Qt::CheckStateRole);
        for (int tag = 0; tag < model.rowCount(node); ++tag) {
            const QModelIndex cell = model.index(tag, 4, node);
            model.data(cell);
            model.parent(cell);
        }
    }
    const QStringList ids = reader.reportIds;
    const QSet<QString> reports(ids.begin(), ids.end());
    model.collectTags(reports);
    return 0;
}
