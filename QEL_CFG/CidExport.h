#pragma once

#include <QByteArray>
#include <QString>

class ConfigurationItem;

// The CID file that describes the configurator's IEC 61850 server (a device
// of the slave protocol IEC61850_s) to its clients: network address, one
// logical device whose logical nodes group the slave table's rows by source
// device, and the data type templates of the signal types.
namespace CidExport {

// The first controller among the top items; null without one.
ConfigurationItem* findController(ConfigurationItem* top);
// The first IEC61850_s device below the controller, in pre-order.
ConfigurationItem* findServer(ConfigurationItem* controller);
// "TTag_" + type for a base tag type, the type itself otherwise.
QString typeReference(const QString& type);
// The logical node prefix of a row's binding: the pieces after the first,
// joined with "_", cut at the first "%".
QString nodePrefix(const QString& binding);
// The document (UTF-8) for the controller and its server device.
QByteArray document(ConfigurationItem* controller, ConfigurationItem* server);

} // namespace CidExport
