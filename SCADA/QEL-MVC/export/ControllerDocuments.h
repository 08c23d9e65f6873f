#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QString>
#include <QStringList>

class ConfigurationItem;
class DeviceTable;
class DocumentPieces;
class TagListModel;

// The export options bits.
namespace RuntimeExportOption {
constexpr quint32 NeedUpdate = 1;
constexpr quint32 ReserveTarget = 2;
constexpr quint32 ReportDone = 4;
constexpr quint32 NoStateFile = 8;
} // namespace RuntimeExportOption

// The exported controller's settings, read once from its grouped parameters;
// a parameter its definition lacks reads as empty, 0 or false. Without debug
// journals the three debug ports read as 0.
struct ControllerExportSettings
{
    static ControllerExportSettings read(ConfigurationItem* controller, quint32 options);

    // ip, ip_alternative, ip_master_for_upload.
    QStringList mainAddresses() const;
    // reservedIP, reservedIP_alternative, ip_reserv_for_upload.
    QStringList reserveAddresses() const;
    // A reserve address and a reserve port are set.
    bool reservePresent() const;
    // The other controller of the pair: the main address when exporting for
    // the reserve, else the reserve address.
    QString partnerAddress() const;

    QString ip;
    QString ipAlternative;
    QString ipMasterForUpload;
    QString reservedIP;
    QString reservedIPAlternative;
    QString ipReservForUpload;
    bool crcCheck = false;
    int reservedPort = 0;
    int tagSyncPort = 0;
    int messagesPort = 0;
    bool tagSyncEnabled = false;
    int tagSyncDebugPort = 0;
    int reservProtoDebugPort = 0;
    int softPLCDebugPort = 0;
    int scriptDebuggerPort = 0;
    QString arch;
    bool useDebugJournals = false;
    int maxStringSize = 0;
    int minStratum = 0;
    // The parameters of the group "device", values as the model holds them.
    ExtQVariant deviceParams;
    bool reserveTarget = false;
};

// The configuration checksum: the sum of the list modulo 2^32.
quint32 configurationChecksum(const QList<quint32>& checksums);

// Completes params of the soft-controller document: cpuArch, channels,
// scriptDebuggerPort, debug_protocol_port, totalChannels. Keys already
// present keep their place.
void completeSoftPlcParams(ExtQVariant& params, const ControllerExportSettings& settings, const ExtQVariant& channels,
                           int totalChannels);

// One script map of a soft-controller group. table is the exported
// declarations; scriptId falls back to logName.
ExtQVariant softPlcScriptMap(const ExtQVariant& table, const QString& logName, int interrogation,
                             const QString& scriptId, const QString& scriptData, bool isLogicNode,
                             bool messageProtocolPresent, int messagesPort);

// The module a script record runs: its own identifier, else its logName.
QString effectiveScriptId(const QString& scriptId, const QString& logName);

ExtQVariant tagSyncDocument(const ControllerExportSettings& settings, bool reserveAnnounced);
ExtQVariant reserveDocument(const ControllerExportSettings& settings, quint32 checksum);

// The core document from the modules written and the controller's tag list
// (may be null). False with the message text in error at the first tag
// without type names, unless "messageHMI_m" was written.
bool buildCoreDocument(const QStringList& usedModules, const DeviceTable* tags,
                       const ControllerExportSettings& settings, ExtQVariant& document, QString& error);
// The same document piece by piece; list, when given, is the model of tags.
bool writeCoreDocument(const QStringList& usedModules, const DeviceTable* tags, const ControllerExportSettings& settings,
                       DocumentPieces& out, QString& error, const TagListModel* list = nullptr);
