#pragma once

// Rows of the gRPC tag client from protobuf tags; included only by its own
// sources and tests.

#include "DataObject.h"
#include "TagTimeText.h"

#include "LIBS/idl/Generated/Velmar.pb.h"

#include <QList>
#include <QString>

#include <vector>

// Writes rows of tags, converted as the receivers take them, into rows that
// may hold earlier texts: their storage is reused where it is not shared.
// One writer serves one batch (the zone is read once).
class GrpcTagRowWriter
{
public:
    void write(const velmar::scadaserver::proto::TagValue& tag, DataObject& row);
    void writeAll(const google::protobuf::RepeatedPtrField<velmar::scadaserver::proto::TagValue>& tags,
                  std::vector<DataObject>& rows);
    void writeTime(qint64 timestampUs, QString& out);

private:
    TagTimeWriter times;
    bool qualityCached = false;
    int cachedQuality = 0;
    QString cachedQualityText;
};

// Rows of streamed or read tags, in order, as the receiver takes them.
QList<DataObject> grpcTagRows(const google::protobuf::RepeatedPtrField<velmar::scadaserver::proto::TagValue>& tags);
