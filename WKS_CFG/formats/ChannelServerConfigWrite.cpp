/*
 * Checks the target folder and the input, has the set of texts built, and writes it to disk as
 * encoded files. exportChannelServerConfig is the full command and hands the built set to
 * writeChannelServerFiles, which sends each file through writeWhole. Messages from building and
 * writing are joined into one result for the caller's log.
 */
#include "ChannelServerConfig.h"

#include "Windows1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindowARM", text);
}

// The old content is gone once the file is open, so a later failure leaves a shortened file.
// flush() brings out errors of buffered data, such as a full disk, and error() is asked again
// after closing.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

WksLogLine cannotWrite(const QString& path)
{
    return {tr("cannot write %1").arg(path), 3};
}

} // namespace

ChannelServerExportResult writeChannelServerFiles(const ChannelServerFiles& files, const QString& folder)
{
    // The status starts as Saved, so each failing path has to set it.
    ChannelServerExportResult result;
    bool all = true;
    // The ini files do not depend on it, so they are still written.
    const QString stations = folder + QStringLiteral("stations.txt");
    if (!writeWhole(stations, files.stations.join(QStringLiteral("\r\n")).toUtf8())) {
        result.messages += cannotWrite(stations);
        all = false;
    }
    for (auto it = files.ini.cbegin(); it != files.ini.cend(); ++it) {
        // Plain joining of texts, so the folder must end with "/".
        const QString path = folder + it.key() + QStringLiteral(".ini");
        if (!writeWhole(path, windows1251()->fromUnicode(it.value()))) {
            // Files earlier in key order stay written; later ones are not touched.
            result.messages += cannotWrite(path);
            result.status = ChannelServerExportStatus::WriteFailed;
            return result;
        }
    }
    if (!all) {
        result.status = ChannelServerExportStatus::WriteFailed;
        return result;
    }
    result.messages += {tr("ChannelServer cfg saved to:%1").arg(folder), 6};
    return result;
}

ChannelServerExportResult exportChannelServerConfig(const ChannelServerInput& input)
{
    ChannelServerExportResult result;
    // The folder must already exist; it is not created here.
    const QString folder = channelServerFolder(input.scadaFolder);
    // An empty folder text would make the file system root the target.
    if (input.scadaFolder.isEmpty() || !QDir(folder).exists()) {
        result.status = ChannelServerExportStatus::FolderMissing;
        result.messages += {tr("Scada folder not exist."), 3};
        return result;
    }
    if (input.sections.isEmpty()) {
        result.status = ChannelServerExportStatus::NoSections;
        return result;
    }
    const ChannelServerFiles files = buildChannelServerFiles(input);
    const ChannelServerExportResult written = writeChannelServerFiles(files, folder);
    result.status = written.status;
    // The builder's messages are kept even when writing fails.
    result.messages = files.messages + written.messages;
    return result;
}
