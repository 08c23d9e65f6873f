#pragma once

// What the main window hands a controller's debug panel and the
// installation window, read from the controller items alone.

#include <ExtQVariant.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class ConfigurationItem;

// The debug panel's settings for one controller.
struct DebugPanelSettings
{
    int tagSyncPort = 0; // 0 when tag synchronisation is off
    int messagesPort = 0;
    QStringList addresses;
    bool hasReserve = false;
    int corbaPort = 0;
    // The controlled-station links: the first link's parameters with its
    // first device's, and every link's port.
    bool hasIec104 = false;
    QVariantMap iec104Settings;
    QStringList iec104Ports;
    QList<ConfigurationItem*> modbusInterfaces;
    // Channel id -> {port, title, ids}; empty when the controller wants no
    // debug logs.
    ExtQVariant debugLogs;
};

// protocolDefinitions: protocol id -> meta-definition with its "title".
DebugPanelSettings debugPanelSettings(ConfigurationItem* controller, const ExtQVariant& protocolDefinitions);

// Selection key -> display line of a protocol's debug-log channel: the
// protocol, its enabled master-side interfaces and their enabled devices,
// drawn as a tree.
ExtQVariant protocolLogIds(const ConfigurationItem* protocol, const QString& protocolTitle);
// The logic node and its children below, keyed by prefix and id path.
void logicNodeLogIds(const ConfigurationItem* node, const QString& prefix, ExtQVariant& ids);

// The installation window's rows ("colsRows") for the controllers directly
// below the root, in tree order. A controller whose "os" or "arch" cannot
// name a folder below velmar-dist/ gives no row; its title is appended to
// refused. A reserve row addresses the reserve: its "ip" is the reserve
// address too.
ExtQVariant installationRows(const ConfigurationItem* root, const QString& programFolder, QStringList& refused);
