// Writes a document that holds one long text scalar (a note pasted into a
// project, a script kept as text) as YAML and as JSON, and reads the YAML
// back. Each measurement runs in a child process of its own so that its
// peak memory (VmHWM) is its own; "extra" is the peak above what the
// document itself holds before the measurement starts.
//
//   long_scalar_bench [--mb 50,200]
#include "BenchClock.h"
#include "ExtQVariant.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// Mostly plain text with the characters the writer must escape now and then:
// the scalar is written quoted, and escapes are spread over all of it.
ExtQVariant longScalarDocument(int megabytes)
{
    const QString line = QStringLiteral("Журнал наладки: \"ключ\" \\ значение 0123456789 abcdefghij\n");
    QString text;
    const int total = megabytes * 1000 * 1000;
    text.reserve(total + line.size());
    while (text.size() < total)
        text += line;
    text.truncate(total);
    ExtQVariant doc;
    doc["id"] = "plc1";
    doc["note"] = text;
    return doc;
}

int runChild(const QString& what, int megabytes, const QString& path)
{
    if (what == "make")
        return longScalarDocument(megabytes).save(path, ExtQVariant::Yaml) ? 0 : 2;
    ExtQVariant doc;
    if (what != "load")
        doc = longScalarDocument(megabytes);
    const long before = statusKiB("VmRSS");
    const double start = cpuSeconds();
    if (what == "load") {
        if (!doc.load(path, ExtQVariant::Yaml))
            return 2;
    } else if (!doc.save(path, what == "write-json" ? ExtQVariant::Json : ExtQVariant::Yaml)) {
        return 2;
    }
    const double seconds = cpuSeconds() - start;
    const long peak = statusKiB("VmHWM");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
    std::printf("%.3f %ld %ld %lld %s\n", seconds, peak, peak - before, static_cast<long long>(file.size()),
                digest.constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--child")
        return runChild(args[2], args[3].toInt(), args[4]);

    QList<int> sizes = {50, 200};
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--mb") {
            sizes.clear();
            for (const QString& n : args[i + 1].split(','))
                sizes.append(n.toInt());
        }
    }
    QTemporaryDir tmp;
    for (int mb : sizes) {
        std::printf("one scalar of %d MB (%d MB as UTF-16 in memory):\n", mb, 2 * mb);
        for (const QString what : {"write-yaml", "write-json", "load"}) {
            QProcess child;
            const QString path = tmp.filePath(what + ".doc");
            // The file to read is made by a process of its own.
            if (what == "load")
                QProcess::execute(QCoreApplication::applicationFilePath(),
                                  {"--child", "make", QString::number(mb), path});
            child.start(QCoreApplication::applicationFilePath(),
                        {"--child", what, QString::number(mb), path});
            child.waitForFinished(-1);
            const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
            QFile::remove(path);
            if (child.exitCode() != 0 || parts.size() != 5) {
                std::fprintf(stderr, "%s failed (%d)\n", qPrintable(what), child.exitCode());
                continue;
            }
            std::printf("  %-10s %7.2f s CPU  peak %7.1f MB  extra %7.1f MB  file %7.1f MB  md5 %s\n",
                        qPrintable(what), parts[0].toDouble(), parts[1].toLong() / 1024.0,
                        parts[2].toLong() / 1024.0, parts[3].toLongLong() / 1e6, parts[4].constData());
        }
    }
    return 0;
}
