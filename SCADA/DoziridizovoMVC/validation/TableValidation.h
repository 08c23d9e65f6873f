#pragma once

#include <ExtQVariant.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class DeviceTable;

// Device tables by device id, as the validation pass gathers them.
using DeviceTableRegistry = QHash<QString, DeviceTable*>;
// One set of used keys per unique-key set of a table definition.
using UniqueKeyStore = QList<QSet<QString>>;

// Names one message placeholder range may expand to; a larger range is
// reported instead of expanded.
constexpr int maxPlaceholderNames = 65536;

// The numbers written in square brackets in the text, in order.
QList<int> arrayIndexes(const QString& text);

// An allowed name with the same bracketed numbers as the name.
bool findRegisteredArray(const QString& name, const QSet<QString>& allowed, QString& found);

// Finds the row a binding names in the first two device registries.
class BindingResolver
{
public:
    BindingResolver(const DeviceTableRegistry& first, const DeviceTableRegistry& second);
    ExtQVariant resolve(const QString& deviceId, const QString& tagId) const;

private:
    const DeviceTableRegistry& m_first;
    const DeviceTableRegistry& m_second;
};
