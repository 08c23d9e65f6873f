#include "WavepullMain.h"

#include "LogContext.h"
#include "Logger.h"
#include "OscDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <vector>

namespace {

const char kSettingsFile[] = "Wavepull.ini";
const char kLogFile[] = "./Wavepull.log";
const char kStampFormat[] = "yyyyMMddhhmmsszzz";

// The integer of a key, or the default when it is missing or not a number.
int intSetting(const QSettings &settings, const QString &key, int defaultValue)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : defaultValue;
}

QDateTime epochLowerBound()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::LocalTime);
}

} // namespace

QString normalizedRecordRoot(QString folder)
{
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool recordFileStamp(const QString &fileName, QDateTime *stamp)
{
    static const int kDigits = 17;
    if (fileName.size() != 4 + kDigits + 4 || !fileName.startsWith(QLatin1String("osc_")))
        return false;
    const QString suffix = fileName.right(4);
    if (suffix != QLatin1String(".cfg") && suffix != QLatin1String(".dat"))
        return false;
    const QString digits = fileName.mid(4, kDigits);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    QDateTime time = QDateTime::fromString(digits, QLatin1String(kStampFormat));
    time.setTimeSpec(Qt::LocalTime);
    if (!time.isValid())
        return false;
    if (stamp)
        *stamp = time;
    return true;
}

QDateTime cleanOutRecords(const QString &recordFolder, int days, const QDateTime &now)
{
    const bool retention = days > 0;
    const QDateTime cutOff = now.addDays(-days);
    QDateTime newest = epochLowerBound();
    bool kept = false;

    const QDir dir(recordFolder);
    const QFileInfoList entries = dir.entryInfoList(QStringList{QStringLiteral("*.cfg"), QStringLiteral("*.dat")},
                                                    QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        QDateTime stamp;
        if (!recordFileStamp(entry.fileName(), &stamp))
            continue;
        if (retention && stamp < cutOff) {
            QFile::remove(entry.absoluteFilePath());
            continue;
        }
        if (!kept || stamp > newest)
            newest = stamp;
        kept = true;
    }
    if (retention && newest < cutOff)
        newest = cutOff;
    return newest;
}

int wavepullMain(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    QFile settingsFile(QString::fromLatin1(kSettingsFile));
    if (!settingsFile.open(QIODevice::ReadOnly)) {
        std::fputs("could not find Wavepull.ini\n", stdout);
        std::fflush(stdout);
        return 1;
    }

    const auto logger = boost::make_shared<Logger>();
    QSettings settings(QString::fromLatin1(kSettingsFile), QSettings::IniFormat);
    settings.setIniCodec("Windows-1251");

    settings.beginGroup(QStringLiteral("main"));
    LogContext::defaultContext().setLevel(intSetting(settings, QStringLiteral("logLevel"), 5));
    LogContext::defaultContext().setPlugin(logger);
    const QString root = normalizedRecordRoot(settings.value(QStringLiteral("folder")).toString());
    const int count = intSetting(settings, QStringLiteral("count"), 0);
    settings.endGroup();

    const bool dumps = argument == QLatin1String("1");
    const bool selecting = argument.startsWith(QLatin1String("device"));

    std::vector<OscDevice> devices;
    for (int n = 1; n <= count; ++n) {
        const QString group = QStringLiteral("device%1").arg(n);
        settings.beginGroup(group);
        const QString subfolder = settings.value(QStringLiteral("subfolder")).toString();
        const QString ip = settings.value(QStringLiteral("ip")).toString();
        const int station = intSetting(settings, QStringLiteral("station"), 0);
        const int days = intSetting(settings, QStringLiteral("days"), 0);
        settings.endGroup();

        if (selecting && argument != group)
            continue;

        const QString recordFolder = root + subfolder + QLatin1Char('/');
        if (!QDir(recordFolder).exists())
            QDir().mkpath(recordFolder);
        const QDateTime lowerBound = cleanOutRecords(recordFolder, days, QDateTime::currentDateTime());

        OscDevice device(recordFolder, ip, station, lowerBound);
        device.setDumps(dumps);
        devices.push_back(device);
    }

    bool anyFailed = false;
    for (OscDevice &device : devices) {
        if (!device.downloadRecords())
            anyFailed = true;
    }

    const QByteArray log = logger->buffer();
    if (!log.isEmpty()) {
        QFile logFile(QString::fromLatin1(kLogFile));
        if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            logFile.write(log);
    }
    return anyFailed ? 2 : 0;
}
