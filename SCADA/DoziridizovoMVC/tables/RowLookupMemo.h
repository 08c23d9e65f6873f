#pragma once

#include "tables/DeviceTableRow.h"

#include <QHash>
#include <QString>

// The process-wide memo of row look-ups. Rows are keyed by their serial, so
// a freed row whose address is reused never meets an old entry. GUI thread
// only; filled only while the switch is on.
namespace RowLookupMemo {

bool enabled();
const ExtQVariant* resolved(quint64 row, const QString& key);
void storeResolved(quint64 row, const QString& key, const ExtQVariant& value);
void clearDependantsMemo();
void clearDependantTextMemo();

} // namespace RowLookupMemo
