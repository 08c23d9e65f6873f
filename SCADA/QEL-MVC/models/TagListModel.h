#pragma once

#include "models/DeviceListModel.h"

// The tag list of one controller: one row per tag of its devices, keyed by
// the source table's path (id_device) and the signal name (id_signal).
class TagListModel : public DeviceListModel
{
    Q_OBJECT

public:
    // Column positions the rules name directly.
    enum Column : int {
        ManualValueColumn = 11, // tagsync_manual_value
    };

    TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent = nullptr);
    ~TagListModel() override;

    // "id_device#id_signal"; empty when either is empty.
    static QString tagKey(const DeviceTableRow* row);

protected:
    QVariant cellValue(int row, int column) const override;

private:
    void installComputedColumns();

    // IEC 104 slave whose addresses addr_slave shows; empty and 0 match any.
    QString m_iec104Address;
    int m_iec104Port = 0;
    int m_addrSlaveColumn = -1;
    int m_idSignalColumn = -1;
    int m_numberColumn = -1;
};
