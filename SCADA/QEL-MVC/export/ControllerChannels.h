#pragma once

#include <QString>
#include <QStringList>

class ConfigurationItem;
class ExtQVariant;

// A controller's data channels: the channel items (kind 9) of the top-level
// item "global" on which the controller sends or receives, each with its
// addresses, port and packages. Null when there is none. total receives the
// number of package type names written; error texts are appended to errors
// without repeats.
ExtQVariant exportControllerChannels(ConfigurationItem* controller, int& total, QStringList& errors);

// The addresses the controller and its reserve partner answer on: "ip"
// always, then each set one of ip_alternative, reservedIP,
// reservedIP_alternative, ip_master_for_upload and ip_reserv_for_upload.
// hasReserve becomes true when a reserve address is listed; it is never
// set to false.
QStringList plcConnectionAddresses(ConfigurationItem* controller, bool* hasReserve = nullptr);

// An address that names no host: empty or "0.0.0.0".
bool isUnsetAddress(const QString& address);
