#pragma once

#include "export/ControllerDocuments.h"
#include "export/GeneratedScripts.h"
#include "export/StreamedDocument.h"

#include <ExtQVariant.h>

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class ConfigurationItem;
class ConfigurationManager;

// saveExportBytes with the binary form in pieces written one after the other.
bool saveExportPieces(ConfigurationManager* manager, const QByteArrayList& ubjson, const QByteArray& yaml,
                      const QString& basePath);

// The soft-controller scripts of one export by key item: an interface for
// the scripts of its devices, a direct child of the controller for those of
// a logic node. Keys keep the order in which the pass meets them, which is
// tree order.
class SoftPlcScripts
{
public:
    QList<RuntimeScript>& scriptsOf(ConfigurationItem* key);
    const QList<ConfigurationItem*>& keys() const { return m_keys; }
    QList<RuntimeScript> scripts(ConfigurationItem* key) const { return m_scripts.value(key); }
    int size() const { return m_keys.size(); }

private:
    QList<ConfigurationItem*> m_keys;
    QHash<ConfigurationItem*, QList<RuntimeScript>> m_scripts;
};

// The documents of one controller's runtime export, written below prefix
// (a folder path followed by "/"). Holds the working state of one call.
class RuntimeExport
{
public:
    RuntimeExport(ConfigurationManager* manager, ConfigurationItem* controller, quint32 options, const QString& prefix);

    // The protocol pass, the soft-controller, tag-synchronisation and core
    // documents. False at the first failure (messages emitted).
    bool writeDocuments();
    // The reserve document with the checksum of the archive, when the
    // controller has a reserve. False when it cannot be written.
    bool writeReserveDocument(const QList<quint32>& checksums);

    const QStringList& usedModules() const { return m_usedModules; }
    const ControllerExportSettings& settings() const { return m_settings; }

    // One map per other controller below the same parent whose
    // redirectMessagesPLC names this one; null when there is none.
    static ExtQVariant additionalMessageClients(ConfigurationItem* controller);
    // Adds each member of flat under its key; a present key keeps its place.
    static void mergeParams(ExtQVariant& into, const ExtQVariant& flat);

private:
    bool protocolPass();
    bool exportProtocol(ConfigurationItem* protocolItem, const QString& protocolId);
    // The device's map; a table whose rows go to rows (streamedRows set) is its last member.
    bool exportDevice(ConfigurationItem* device, const QString& protocolId, QList<RuntimeScript>& scripts,
                      ExtQVariant& deviceMap, NodeBytes& rows, bool& streamedRows);
    bool writeSoftPlcDocument();
    bool writeCoreDocument();
    bool copyModules(const RuntimeScript& record);
    bool save(const ExtQVariant& document, const QString& name);
    bool save(StreamedDocument& document, const QString& name);

    ConfigurationManager* m_manager;
    ConfigurationItem* m_controller;
    quint32 m_options;
    QString m_prefix;
    ControllerExportSettings m_settings;
    ExtQVariant m_additionalClients;
    bool m_messageProtocol = false;
    bool m_failed = false;
    QStringList m_usedModules;
    SoftPlcScripts m_softPlcScripts;
    ExtQVariant m_softPlc;
    ScalarForms m_forms;
};
