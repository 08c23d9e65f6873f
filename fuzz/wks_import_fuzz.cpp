// Reads arbitrary bytes as the stations.txt and the Mes.ini of an existing
// workstation installation, and as a Glimra client ini file, and takes from
// them what the import takes. A section never holds "=", and neither list
// is longer than the input has "=" signs.
#include "InstallationFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wks_import_fuzz-XXXXXX"));
    static unsigned serial = 0;

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QList<InstallationSection> sections = parseStationsText(bytes);
    if (sections.size() > bytes.count('=') || sections.size() > bytes.count("\r\n") + 1)
        abort();
    for (const InstallationSection& section : sections) {
        if (section.id.contains(QLatin1Char('=')) || section.title.contains(QLatin1Char('=')))
            abort();
    }

    // A new name each time: QSettings keeps read files by path.
    const QString path = dir.filePath(QStringLiteral("Mes%1.ini").arg(serial++));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(bytes);
    }
    {
        QSettings mes(path, QSettings::IniFormat);
        mes.setIniCodec("Windows-1251");
        if (readMessageTypes(mes).size() > bytes.count('='))
            abort();
        const QStringList groups = clientIniSections(QStringLiteral("Glimra"), mes);
        if (groups.size() > mes.childGroups().size())
            abort();
        for (const QString& key : mes.allKeys())
            windows1251Key(key);
    }
    QFile::remove(path);
    return 0;
}
