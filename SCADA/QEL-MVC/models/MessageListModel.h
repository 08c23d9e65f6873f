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
};
