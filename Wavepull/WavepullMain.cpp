/*
 * Turns the settings into one device object per relay, then downloads the relays one after
 * another. All record folders are cleaned out before the first download, because the newest stamp
 * left in a folder becomes the lower bound for what its relay has to deliver. The values are
 * parsed from the raw bytes of the settings file by the helpers here. A refused or failed relay
 * does not stop the others and shows only in the exit code. Log lines gather in one shared Logger
 * and reach the disk at the very end.
 */
#include "WavepullMain.h"

#include "LogContext.h"
#include "Logger.h"
#include "OscDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextCodec>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <vector>

namespace {

const char kSettingsFile[] = "Wavepull.ini";
const char kLogFile[] = "./Wavepull.log";
// Has to agree with the digit count in recordFileStamp: 4+2+2+2+2+2+3 = 17, so 20170301134200123
// is 2017-03-01 13:42:00.123.
const char kStampFormat[] = "yyyyMMddhhmmsszzz";

// The integer of a key, or the default when it is missing or not a number.
int intSetting(const QByteArray &ini, const QString &group, const QString &key, int defaultValue)
{
    bool ok = false;
    const int value = iniValueAsWritten(ini, group, key).toInt(&ok);
    return ok ? value : defaultValue;
}

// In local time like the stamps of recordFileStamp, with which it is compared.
QDateTime epochLowerBound()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::LocalTime);
}

} // namespace

QString iniValueAsWritten(const QByteArray &ini, const QString &group, const QString &key)
{
    QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    QString value;
    bool inGroup = false;
    // Trimming also removes the carriage return of Windows line ends. Windows-1251 has one byte
    // per character and leaves ASCII as it is, so brackets, "=" and quotes can be searched before
    // decoding.
    for (QByteArray line : ini.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // A header that names another group, or lacks its closing bracket, ends the current
            // group; keys after it are ignored until the group is opened again.
            inGroup = line.endsWith(']') && codec->toUnicode(line.mid(1, line.size() - 2)).trimmed() == group;
            continue;
        }
        // The first "=" separates key and value, so the value itself may contain more of them.
        const int equals = line.indexOf('=');
        if (!inGroup || equals < 0 || codec->toUnicode(line.left(equals)).trimmed() != key)
            continue;
        QByteArray raw = line.mid(equals + 1).trimmed();
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one. Blanks inside the quotes survive, since trimming came before.
        if (raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"'))
            raw = raw.mid(1, raw.size() - 2);
        value = codec->toUnicode(raw); // the last line of the key wins, as in QSettings
    }
    return value;
}

QString recordFolderRefusal(const QString &folder, const QString &subfolder)
{
    if (folder.trimmed().isEmpty() && subfolder.trimmed().isEmpty())
        return QStringLiteral("no record folder set");
    // Built exactly as in wavepullMain, so that the folder judged is the folder used; a change to
    // one needs the same change to the other.
    const QString recordFolder = normalizedRecordRoot(folder) + subfolder + QLatin1Char('/');
    // Relative paths and a bare "/" resolve against the working folder (and its drive).
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(recordFolder));
    // Cleaning the path catches detours: "/data" with subfolder ".." becomes "/". The canonical
    // path also catches a link that leads to the root; it is empty while the folder does not exist
    // yet, hence the check below.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (QDir(path).isRoot() || (!canonical.isEmpty() && QDir(canonical).isRoot()))
        return QStringLiteral("record folder \"%1\" is the root of the file system").arg(recordFolder);
    return QString();
}

QString normalizedRecordRoot(QString folder)
{
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Comes after the replacement, so "D:\rec\" ends as "D:/rec/" and gets no second slash.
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
    // Compared with the ASCII digits directly, because QChar::isDigit would also accept digits of
    // other scripts.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    QDateTime time = QDateTime::fromString(digits, QLatin1String(kStampFormat));
    time.setTimeSpec(Qt::LocalTime);
    // Seventeen digits need not make a time: month 13 is turned down here. The caller's stamp is
    // left untouched whenever the answer is false.
    if (!time.isValid())
        return false;
    if (stamp)
        *stamp = time;
    return true;
}

QDateTime cleanOutRecords(const QString &recordFolder, int days, const QDateTime &now)
{
    const bool retention = days > 0;
    // With 30 days and now at 2017-03-31 12:00, the cut-off is 2017-03-01 12:00, and a stamp of
    // exactly that time stays. For days <= 0 the value is computed but not used.
    const QDateTime cutOff = now.addDays(-days);
    QDateTime newest = epochLowerBound();
    bool kept = false;

    const QDir dir(recordFolder);
    // QDir matches these patterns without regard to case, so the list may hold more than the
    // tool's own files; recordFileStamp decides by the exact name.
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
        // The first stamp kept replaces the starting value even if it is earlier than that.
        if (!kept || stamp > newest)
            newest = stamp;
        kept = true;
    }
    // Applies to a folder with nothing kept as well: a bound before the cut-off would fetch
    // records that the next run deletes again.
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

    // Read as written: QSettings would take the backslashes of folder values for escapes, and a
    // closing one for a line continuation.
    const QByteArray ini = settingsFile.readAll();
    const auto logger = boost::make_shared<Logger>();
    const QString mainGroup = QStringLiteral("main");
    LogContext::defaultContext().setLevel(intSetting(ini, mainGroup, QStringLiteral("logLevel"), 5));
    LogContext::defaultContext().setPlugin(logger);
    const QString folder = iniValueAsWritten(ini, mainGroup, QStringLiteral("folder"));
    const QString root = normalizedRecordRoot(folder);
    // Without a count no relay is processed, and the run ends with exit code 0.
    const int count = intSetting(ini, mainGroup, QStringLiteral("count"), 0);

    const bool dumps = argument == QLatin1String("1");
    const bool selecting = argument.startsWith(QLatin1String("device"));

    bool anyFailed = false;
    std::vector<OscDevice> devices;
    for (int n = 1; n <= count; ++n) {
        const QString group = QStringLiteral("device%1").arg(n);
        const QString subfolder = iniValueAsWritten(ini, group, QStringLiteral("subfolder"));
        const QString ip = iniValueAsWritten(ini, group, QStringLiteral("ip"));
        const int station = intSetting(ini, group, QStringLiteral("station"), 0);
        const int days = intSetting(ini, group, QStringLiteral("days"), 0);

        // Whole names are compared, so "device1" does not select "device10". The test stands
        // before the clean-out, which leaves the folders of unselected relays alone.
        if (selecting && argument != group)
            continue;

        // The clean-out deletes in the record folder: never at a file system's root.
        const QString refusal = recordFolderRefusal(folder, subfolder);
        if (!refusal.isEmpty()) {
            LogLine(LogContext::defaultContext(), 3) << group.toStdString() << ": " << refusal.toStdString()
                                                     << ", relay skipped. ";
            anyFailed = true;
            continue;
        }
        const QString recordFolder = root + subfolder + QLatin1Char('/');
        if (!QDir(recordFolder).exists())
            QDir().mkpath(recordFolder);
        const QDateTime lowerBound = cleanOutRecords(recordFolder, days, QDateTime::currentDateTime());

        OscDevice device(recordFolder, ip, station, lowerBound);
        device.setDumps(dumps);
        devices.push_back(device);
    }

    for (OscDevice &device : devices) {
        if (!device.downloadRecords())
            anyFailed = true;
    }

    const QByteArray log = logger->buffer();
    // The file is truncated only when there are lines to write, so a run without any leaves the
    // previous log in place.
    if (!log.isEmpty()) {
        QFile logFile(QString::fromLatin1(kLogFile));
        if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            logFile.write(log);
    }
    return anyFailed ? 2 : 0;
}
