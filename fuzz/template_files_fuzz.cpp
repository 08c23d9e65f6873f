// Reads arbitrary bytes as device template files of a project (a modbus_m
// and a softPLC_s template, the latter through the old-table conversion)
// and, after a "#order" line, as the template order file. Loads, saves,
// loads again and saves again: the second save must write the very bytes
// of the first.
#include "FuzzProject.h"

#include <ExtQVariant.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A file that cannot be opened is silently left out. The QFile closes on return, so the bytes are
// on disk before the model loads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Keys are paths relative to the folder, so two snapshots compare directly. Hidden files count
// too, and a file that cannot be read is recorded as "?" instead of being dropped.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzProject& project = fuzzProject();
    if (!project.manager)
        return 0;

    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const QByteArray marker("\n#order\n");
    // The first marker splits the input and belongs to neither half: "a: 1\n#order\nb" is cut at
    // 4, and the order text starts at 4 + 8 = 12, giving "b". A "#order" on the very first line is
    // not a marker, as no newline precedes it.
    const int split = input.indexOf(marker);
    const QByteArray templateBytes = split < 0 ? input : input.left(split);

    const QString devices = project.folder.filePath(QStringLiteral("devices")) + QLatin1Char('/');
    // Files left by an earlier input would otherwise be loaded along with this one's.
    QDir(devices).removeRecursively();
    QDir().mkpath(devices + QStringLiteral("modbus_m"));
    QDir().mkpath(devices + QStringLiteral("softPLC_s"));
    writeFile(devices + QStringLiteral("modbus_m/x.yaml"), templateBytes);
    // Same content under a second name. By character code Y sorts before x, ignoring case it sorts
    // after, so an unstable order of templates can show up in the saved files.
    writeFile(devices + QStringLiteral("modbus_m/Y.yaml"), templateBytes);
    writeFile(devices + QStringLiteral("softPLC_s/x.yaml"), templateBytes);
    // Without a marker there is no order file at all; with nothing after the marker there is an
    // empty one.
    if (split >= 0)
        writeFile(devices + QStringLiteral("templateOrders.yaml"), input.mid(split + marker.size()));

    TreeModelTemplates model(nullptr);
    model.definitions = project.manager->itemConfigManager();
    model.addProtocols(project.manager->protocolDefinitions());
    // Nobody is there to answer, so every deletion is confirmed.
    model.setDeletionConfirmation([](const QString&, const QStringList&) { return true; });

    model.loadTemplates(devices);
    const bool firstSaved = model.save();
    const QMap<QString, QByteArray> first = snapshot(devices);

    // The same model now loads what its own first save left on disk.
    model.loadTemplates(devices);
    const bool secondSaved = model.save();
    const QMap<QString, QByteArray> second = snapshot(devices);

    // A save may fail, provided both give the same result and leave the same files.
    if (first != second || firstSaved != secondSaved) {
        std::fprintf(stderr, "second save differs (results %d, %d)\n", int(firstSaved), int(secondSaved));
        for (auto it = first.cbegin(); it != first.cend(); ++it) {
            // A file gone after the second save reads as empty here.
            if (second.value(it.key()) != it.value())
                std::fprintf(stderr, "--- %s\n%s\n+++\n%s\n", qPrintable(it.key()), it.value().constData(),
                             second.value(it.key()).constData());
        }
        // The loop above walks only the first snapshot, so files that appeared later are listed
        // separately.
        for (const QString& key : second.keys()) {
            if (!first.contains(key))
                std::fprintf(stderr, "new file %s\n", qPrintable(key));
        }
        std::abort();
    }
    return 0;
}
