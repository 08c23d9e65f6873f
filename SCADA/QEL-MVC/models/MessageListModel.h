#pragma once

#include "models/DeviceListModel.h"

// The message list of one controller: one row per message of its devices,
// keyed by the source table's path (id_device) and the message id.
class MessageListModel : public DeviceListModel
{
    Q_OBJECT

public:
    explicit MessageListModel(UniqueIdPool* pool);
    ~MessageListModel() override;

    // "id_device#id_message"; empty when either is empty.
    static QString messageKey(const DeviceTableRow* row);

public slots:
    // Writes the live time, the names of the known status bits joined by
    // "|" and the values joined by ", " into row `n`.
    void setMessageData(int n, QString datetime, int Status, QStringList values);

protected:
    QVariant styleValue(int row, int column, int role) const override;

private:
    int m_timeColumn = -1;
    int m_statusColumn = -1;
    int m_valuesColumn = -1;
};
