/*
 * Exports what a controller's runtime loads and provides the writers for its UBJSON and YAML file
 * pairs. exportConfiguration writes into the prefix given by RuntimeExportFolder, in a fixed
 * order: documents, state file, archive, reserve document, update mark, and only then commits the
 * folder. The archive step must precede the reserve document, which takes its checksums. Errors
 * travel as Message signals, from which FailureRecorder keeps the reason that exportFailure()
 * returns. The three save functions differ only in where their bytes come from and share
 * writeExportPair.
 */
#include "manager/ConfigurationManager.h"

#include "export/ControllerDocuments.h"
#include "export/RuntimeExport.h"
#include "export/RuntimeExportFolder.h"
#include "export/StreamedDocument.h"
#include "models/TreeModelConfiguration.h"

#include <items/ConfigurationItem.h>
#include <tables/DeviceTable.h>

#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <ProcessFlags.h>

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// Row look-ups are memoised for exactly one export.
class RowValueCachingScope
{
public:
    // Tied to scope so that each early return of the export switches caching off again. The
    // destructor does not restore an earlier state, so an inner scope would end the caching of an
    // outer one.
    RowValueCachingScope() { setRowValueCaching(true); }
    ~RowValueCachingScope() { setRowValueCaching(false); }
};

// Keeps the last error message the manager emits while it lives: the
// reason a failed export gives.
class FailureRecorder
{
public:
    FailureRecorder(ConfigurationManager* manager, QString& reason)
    {
        // Starts with an empty reason, so a message from an earlier export cannot be taken for
        // this one's. The reason is held by reference and must outlive the recorder.
        reason.clear();
        m_connection = QObject::connect(manager, &ConfigurationManager::Message,
                                        [&reason](const QString& text, const QString&, int severity) {
                                            // Lower numbers are more severe: errors (3) and
                                            // warnings (4) are recorded, while information such as
                                            // the success message (6) is not.
                                            if (severity <= 4)
                                                reason = text;
                                        });
    }
    ~FailureRecorder() { QObject::disconnect(m_connection); }
    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;

private:
    QMetaObject::Connection m_connection;
};

// Truncates a file that is already there, so the result has zero length either way. The reason is
// set only on failure.
bool createEmptyFile(const QString& path, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = QStringLiteral("Cannot create '%1': %2.").arg(path, file.errorString());
        return false;
    }
    file.close();
    return true;
}

// The UBJSON file, then the YAML twin: writeUbjson streams the one,
// saveYaml(path, why) replaces the other.
template <typename WriteUbjson, typename SaveYaml>
bool writeExportPair(ConfigurationManager* manager, const QString& basePath, WriteUbjson writeUbjson,
                     SaveYaml saveYaml)
{
    const QString ubjsonPath = basePath + QStringLiteral(".ubjson");
    const auto fail = [manager](const QString& path, const QString& why) {
        emit manager->Message(ConfigurationManager::tr("Saving %1 file failed.").arg(path) + QLatin1Char(' ') + why,
                              path, 3);
        return false;
    };
    QFile file(ubjsonPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(ubjsonPath, file.errorString());
    {
        QDataStream stream(&file);
        // UBJSON stores its multi-byte numbers in big-endian order; setting it here keeps the
        // format independent of the stream's default.
        stream.setByteOrder(QDataStream::BigEndian);
        writeUbjson(stream);
        if (stream.status() != QDataStream::Ok)
            return fail(ubjsonPath, file.errorString());
    }
    // QFile buffers its writes, so a full disk may show up only now, after the stream has reported
    // success.
    if (!file.flush())
        return fail(ubjsonPath, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(ubjsonPath, file.errorString());

    const QString yamlPath = basePath + QStringLiteral(".yaml");
    QString why;
    // A YAML file that cannot be saved fails the pair only while confLogsEnabled is set; otherwise
    // the UBJSON file alone decides the result.
    if (!saveYaml(yamlPath, &why) && confLogsEnabled)
        return fail(yamlPath, why);
    return true;
}

} // namespace

bool ConfigurationManager::saveExportFile(const ExtQVariant& source, const QString& basePath)
{
    // Copied only when there is something to change: the tables can be large.
    const bool convert = hasNullText(source);
    ExtQVariant converted;
    if (convert) {
        converted = source;
        nullTextsToNull(converted);
    }
    // Binds to the source or to the converted copy; both outlive the call below, so the lambdas
    // can hold it by reference.
    const ExtQVariant& document = convert ? converted : source;
    return writeExportPair(
        this, basePath, [&document](QDataStream& stream) { document.writeUbjson(stream); },
        [&document](const QString& path, QString* why) {
            return saveDocumentReplacing(document, path, ExtQVariant::Yaml, why);
        });
}

bool ConfigurationManager::saveExportBytes(const QByteArray& ubjson, const QByteArray& yaml, const QString& basePath)
{
    return writeExportPair(
        this, basePath, [&ubjson](QDataStream& stream) { stream.writeRawData(ubjson.constData(), ubjson.size()); },
        [&yaml](const QString& path, QString* why) { return saveBytesReplacing(yaml, path, why); });
}

bool saveExportPieces(ConfigurationManager* manager, const QByteArrayList& ubjson, const QByteArray& yaml,
                      const QString& basePath)
{
    return writeExportPair(
        manager, basePath,
        [&ubjson](QDataStream& stream) {
            // The pieces are written back to back in list order, so together they must form one
            // complete UBJSON document; this avoids joining them in memory first.
            for (const QByteArray& piece : ubjson)
                stream.writeRawData(piece.constData(), piece.size());
        },
        [&yaml](const QString& path, QString* why) { return saveBytesReplacing(yaml, path, why); });
}

void ConfigurationManager::copyCompiledModule(const QString& destinationPrefix, const QString& scriptId)
{
    const QString source = m_projectFolder + QStringLiteral("/scripts/DOF/DOF_") + scriptId;
    // The prefix is joined as plain text and must bring its own separator: "out/" with the id "5"
    // gives "out/DOF_5.ubjson".
    const QString target = destinationPrefix + QStringLiteral("DOF_") + scriptId;
    for (const char* suffix : {".ubjson", ".yaml"}) {
        const QString from = source + QLatin1String(suffix);
        const QString to = target + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFileInfo::exists(to))
            QFile::copy(from, to);
    }
}

bool ConfigurationManager::exportConfiguration(const QString& exportFolder, ConfigurationItem* controller,
                                               quint32 options)
{
    // Declared before the first check, so that messages emitted by the called steps are caught as
    // well as those from fail below.
    const FailureRecorder failure(this, m_exportFailure);
    const auto fail = [this](const QString& why) {
        emit Message(why, QString(), 3);
        return false;
    };
    if (!controller)
        return fail(QStringLiteral("No controller given."));
    qDebug().noquote() << "exportConfiguration" << controller->id() << " to " << exportFolder;
    // Switched on before the device lists are refreshed and kept until the function returns, so
    // the later steps share the remembered look-ups.
    const RowValueCachingScope caching;
    if (m_configurationModel)
        m_configurationModel->refreshAllDeviceLists(controller);

    RuntimeExportFolder folder(exportFolder);
    QString why;
    if (!folder.prepare(&why))
        return fail(why);
    const QString prefix = folder.prefix();

    RuntimeExport run(this, controller, options, prefix);
    if (!run.writeDocuments())
        return false;
    if (!(options & RuntimeExportOption::NoStateFile) && !createEmptyFile(prefix + QStringLiteral("state.ubjson"), why))
        return fail(why);

    QList<quint32> checksums;
    if (!exportToArchive(prefix + QStringLiteral("configuration.zip"), checksums,
                         (options & RuntimeExportOption::ReportDone) != 0))
        return false;
    // The pair compares this checksum: a reserve document that cannot be written fails the export.
    if (!run.writeReserveDocument(checksums))
        return false;
    if ((options & RuntimeExportOption::NeedUpdate) && !createEmptyFile(prefix + QStringLiteral("need_update"), why))
        return fail(why);

    QString failedOld;
    // On failure, failedOld names the old entry that stood in the way. It is compared with the
    // state file's path as text to give that case its own message; other failures pass on the
    // general reason.
    if (!folder.commit(&failedOld, &why)) {
        const QString statePath = folder.target() + QStringLiteral("/state.ubjson");
        if (failedOld == statePath) {
            emit Message(tr("Could not remove old state file '%1'.").arg(statePath) + QLatin1Char(' ') + why,
                         QString(), 3);
            return false;
        }
        return fail(why);
    }
    // Warnings emitted along the way were recorded too, so a successful export has to empty the
    // reason explicitly.
    m_exportFailure.clear();
    if (options & RuntimeExportOption::ReportDone) {
        emit Message(tr("Configuration from PLC '%1' successfully exported to '%2'.")
                         .arg(controller->idPath(0), exportFolder),
                     exportFolder, 6);
    }
    return true;
}
