#include "manager/ConfigurationManager.h"

#include "archive/Checksum.h"
#include "models/TreeModelConfiguration.h"
#include "scripts/TreeModelScripts.h"

#include <items/ConfigurationItem.h>

#include <ExtQVariant.h>

#include <KZip>

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr mode_t kEntryMode = 0100644;
constexpr qint64 kChunkSize = qint64(1) << 20;

// Every entry carries the same time, the earliest a zip can hold. Given in
// UTC so that the local time zone does not change the bytes.
QDateTime entryTime()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
}

bool isControl(QChar c)
{
    const ushort code = c.unicode();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// The name has exactly the expected number of "/"-separated parts, none
// empty, "." or "..", and none holding "\", ":" or a control character: a
// reader on any system unpacks it where it belongs.
bool acceptableEntryName(const QString& name, int parts)
{
    const QStringList list = name.split(QLatin1Char('/'));
    if (list.size() != parts)
        return false;
    for (const QString& part : list) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (const QChar c : part) {
            if (c == QLatin1Char('\\') || c == QLatin1Char(':') || isControl(c))
                return false;
        }
    }
    return true;
}

// Finds files below the project folder by their exact name or, when that
// is missing, by the same name in another letter case (projects made on
// Windows). Empty when there is none.
class ProjectFiles
{
public:
    explicit ProjectFiles(const QString& projectFolder) : m_root(projectFolder) {}

    QString find(const QString& folder, const QString& name)
    {
        if (m_root.isEmpty())
            return QString();
        const QString directory = m_root + QLatin1Char('/') + folder + QLatin1Char('/');
        const QString exact = directory + name;
        if (QFileInfo::exists(exact))
            return exact;
        for (const QString& entry : listing(directory)) {
            if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
                return directory + entry;
        }
        return QString();
    }

private:
    const QStringList& listing(const QString& directory)
    {
        auto it = m_listings.find(directory);
        if (it == m_listings.end()) {
            QStringList names = QDir(directory).entryList(
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
            // The first of several candidates must not depend on the file system's order.
            std::sort(names.begin(), names.end());
            it = m_listings.insert(directory, names);
        }
        return *it;
    }

    QString m_root;
    QHash<QString, QStringList> m_listings;
};

enum class DiskEntry { Added, Missing, Failed };

// Writes the entries and collects their checksums. A failure to add makes
// the whole export fail; the caller then throws the half archive away.
class ArchiveWriter
{
public:
    ArchiveWriter(KZip& zip, const QString& projectFolder) : m_zip(zip), m_files(projectFolder) {}

    bool addMemory(const QString& name, const QByteArray& bytes)
    {
        const QDateTime time = entryTime();
        return m_zip.writeFile(name, bytes, kEntryMode, QString(), QString(), time, time, time);
    }

    // An entry whose bytes write() gives piece by piece (see ZipEntryPipe).
    bool beginStreamed(const QString& name)
    {
        const QDateTime time = entryTime();
        return m_zip.prepareWriting(name, QString(), QString(), 0, kEntryMode, time, time, time);
    }
    bool finishStreamed(qint64 size) { return m_zip.finishWriting(size); }

    // Streams the file into the entry in chunks and appends its checksum
    // unless it is 0 (an empty file has none). A missing file adds nothing.
    DiskEntry addDisk(const QString& folder, const QString& fileName, const QString& entryName)
    {
        // The same entry twice (two logic nodes with one template script)
        // is written once; its checksum is listed each time.
        const auto written = m_written.constFind(entryName);
        if (written != m_written.constEnd()) {
            if (*written != 0)
                checksums.append(*written);
            return DiskEntry::Added;
        }
        const QString path = m_files.find(folder, fileName);
        if (path.isEmpty())
            return DiskEntry::Missing;
        quint32 crc = 0;
        if (!streamFile(path, entryName, crc)) {
            qDebug().noquote() << "ConfigurationManager::exportToArchive: cannot add" << path;
            return DiskEntry::Failed;
        }
        m_written.insert(entryName, crc);
        if (crc != 0)
            checksums.append(crc);
        return DiskEntry::Added;
    }

    QList<quint32> checksums;

private:
    bool streamFile(const QString& path, const QString& entryName, quint32& crc)
    {
        // Only regular files: a FIFO or a device could block or never end.
        if (!QFileInfo(path).isFile())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QDateTime time = entryTime();
        if (!m_zip.prepareWriting(entryName, QString(), QString(), file.size(), kEntryMode, time, time, time))
            return false;
        QByteArray chunk(int(kChunkSize), Qt::Uninitialized);
        qint64 total = 0;
        crc = CrcInitial;
        bool ok = true;
        for (;;) {
            const qint64 read = file.read(chunk.data(), kChunkSize);
            if (read < 0) {
                ok = false;
                break;
            }
            if (read == 0)
                break;
            crc = crcUpdate(crc, chunk.constData(), read);
            if (!m_zip.writeData(chunk.constData(), read)) {
                ok = false;
                break;
            }
            total += read;
        }
        if (!m_zip.finishWriting(total))
            ok = false;
        // Same rule as crcFile: no bytes, no checksum.
        if (total == 0)
            crc = 0;
        return ok;
    }

    KZip& m_zip;
    ProjectFiles m_files;
    QHash<QString, quint32> m_written;
};

// Takes bytes only to checksum them.
class ChecksumDevice : public QIODevice
{
public:
    ChecksumDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    quint32 checksum() const { return m_crc; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_crc = crcUpdate(m_crc, data, size);
        return size;
    }

private:
    quint32 m_crc = CrcInitial;
};

// The bytes written go to a worker thread that packs them into the zip
// entry opened before: a document is made and packed at the same time.
// The packed bytes are those of the whole document packed at once.
class ZipEntryPipe : public QIODevice
{
public:
    explicit ZipEntryPipe(KZip& zip) : m_zip(zip)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        m_worker = std::thread([this] { drain(); });
    }
    ~ZipEntryPipe() override { finish(); }
    ZipEntryPipe(const ZipEntryPipe&) = delete;
    ZipEntryPipe& operator=(const ZipEntryPipe&) = delete;

    // Waits until everything written is packed; false when a write to the entry failed.
    bool finish()
    {
        if (m_worker.joinable()) {
            pushPending();
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_closed = true;
            }
            m_ready.notify_all();
            m_worker.join();
        }
        return !m_failed;
    }
    qint64 total() const { return m_total; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_pending.append(data, int(size));
        m_total += size;
        if (m_pending.size() >= kPieceSize)
            pushPending();
        return size;
    }

private:
    static constexpr int kPieceSize = 1 << 18;
    // Pieces waiting at most: the writer waits rather than holding the document.
    static constexpr size_t kMaxWaiting = 16;

    void pushPending()
    {
        if (m_pending.isEmpty())
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_waiting.size() < kMaxWaiting; });
        m_waiting.push_back(m_pending);
        lock.unlock();
        m_ready.notify_one();
        m_pending = QByteArray();
        m_pending.reserve(kPieceSize + (1 << 16));
    }

    void drain()
    {
        for (;;) {
            QByteArray piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
                if (m_waiting.empty())
                    return;
                piece = m_waiting.front();
                m_waiting.pop_front();
            }
            m_room.notify_one();
            // After a failure the rest is taken and dropped: the writer never waits for room.
            if (!m_failed && !m_zip.writeData(piece.constData(), piece.size()))
                m_failed = true;
        }
    }

    KZip& m_zip;
    QByteArray m_pending;
    qint64 m_total = 0;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<QByteArray> m_waiting;
    bool m_closed = false;
    // The worker's alone until finish() has joined it.
    bool m_failed = false;
    std::thread m_worker;
};

QByteArray yamlText(const ExtQVariant& document, bool* ok)
{
    QString text;
    *ok = document.writeText(text, false, 0);
    return text.toUtf8();
}

// Gives the temporary file the permissions the target had, or the usual ones.
void copyTargetPermissions(const QString& target, QFile& file)
{
    const QFileInfo info(target);
    const QFileDevice::Permissions permissions = info.exists()
        ? info.permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    file.setPermissions(permissions);
}

} // namespace

bool ConfigurationManager::exportToArchive(const QString& archivePath, QList<quint32>& checksums, bool reportDone)
{
    const auto fail = [this, &archivePath](const QString& why) {
        emit Message(tr("Configuration archive '%1' cannot be written:").arg(archivePath) + QLatin1Char(' ') + why,
                     archivePath, 3);
        return false;
    };
    if (archivePath.isEmpty())
        return fail(QStringLiteral("no file name given"));
    if (QFileInfo(archivePath).isDir())
        return fail(QStringLiteral("a folder of that name is in the way"));
    const QFileInfo target(archivePath);
    // Written beside the target and renamed over it only when complete: a
    // failed export leaves no half archive and keeps an older one.
    QTemporaryFile temporary(target.absolutePath() + QLatin1Char('/') + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(temporary.errorString());
    // The reason of a failed entry: what the file says, or the entry alone.
    const auto entryFailed = [&fail, &temporary](const QString& name) {
        const QString why = temporary.error() != QFileDevice::NoError ? temporary.errorString()
                                                                       : QStringLiteral("cannot be added");
        return fail(QStringLiteral("entry '%1': %2").arg(name, why));
    };

    bool ok = true;
    QList<quint32> sums;
    {
        KZip zip(&temporary);
        if (!zip.open(QIODevice::WriteOnly))
            return fail(temporary.errorString());
        zip.setCompression(KZip::DeflateCompression);
        // The default extra field holds the times, which change the bytes, not the content.
        zip.setExtraField(KZip::NoExtraField);
        ArchiveWriter writer(zip, m_projectFolder);

        auto refuse = [this, &archivePath, &ok](const QString& name) {
            emit Message(tr("Configuration archive entry name '%1' refused.").arg(name), archivePath, 3);
            ok = false;
        };

        QByteArray buffer;
        // The runtime form leaves out the controllers' communication
        // settings: changing them does not change the checksum.
        ChecksumDevice runtimeForm;
        {
            const QString name = QStringLiteral("configuration.qelcfg-yaml");
            if (!writer.beginStreamed(name))
                return entryFailed(name);
            ZipEntryPipe device(zip);
            if (!m_configurationModel->saveWithRuntimeForm(&device, &runtimeForm, m_projectDescription)) {
                device.finish();
                return fail(QStringLiteral("the project document could not be written"));
            }
            if (!device.finish() || !writer.finishStreamed(device.total()))
                return entryFailed(name);
        }
        writer.checksums.append(runtimeForm.checksum());

        const QMap<QString, ConfigurationItem*> templates = m_configurationModel->usedTemplateFiles();
        for (auto it = templates.constBegin(); it != templates.constEnd(); ++it) {
            const QString name = QStringLiteral("devices/") + it.key();
            if (!acceptableEntryName(name, 3)) {
                refuse(name);
                continue;
            }
            ExtQVariant document;
            it.value()->exportToVariant(document, false, false, false);
            bool written = false;
            buffer = yamlText(document, &written);
            if (!written || !writer.addMemory(name, buffer))
                return entryFailed(name);
            writer.checksums.append(crcBuffer(buffer));
        }

        const QString dof = QStringLiteral("scripts/DOF");
        for (const QString& scriptId : m_configurationModel->logicNodeScriptIds()) {
            const QString fileName = QStringLiteral("DOF_") + scriptId + QStringLiteral(".ubjson");
            const QString name = dof + QLatin1Char('/') + fileName;
            if (!acceptableEntryName(name, 3)) {
                refuse(name);
                continue;
            }
            if (writer.addDisk(dof, fileName, name) == DiskEntry::Failed)
                return entryFailed(name);
        }

        const ExtQVariant scripts = m_scriptsModel->exportScripts();
        qDebug().noquote() << "ConfigurationManager::exportToArchive";
        for (const QString& script : m_scriptsModel->scriptNames()) {
            qDebug().noquote() << QStringLiteral("Library ") + script;
            const QString name = QStringLiteral("scripts/") + script + QStringLiteral(".yaml");
            if (!acceptableEntryName(name, 2)) {
                refuse(name);
                continue;
            }
            bool written = false;
            buffer = yamlText(scripts.value(script.toLower()), &written);
            if (!written || !writer.addMemory(name, buffer))
                return entryFailed(name);
            writer.checksums.append(crcBuffer(buffer));
            const QStringList compiled{script + QStringLiteral(".asm"),
                                       QStringLiteral("DOF_") + script + QStringLiteral(".ubjson"),
                                       QStringLiteral("DOF_") + script + QStringLiteral(".yaml")};
            for (const QString& fileName : compiled) {
                if (writer.addDisk(dof, fileName, dof + QLatin1Char('/') + fileName) == DiskEntry::Failed)
                    return entryFailed(dof + QLatin1Char('/') + fileName);
            }
        }
        if (!ok)
            return false;
        if (!zip.close())
            return fail(temporary.errorString());
        sums = writer.checksums;
    }
    // The archive closed the file; a failed flush shows here.
    if (temporary.error() != QFileDevice::NoError)
        return fail(temporary.errorString());
    copyTargetPermissions(archivePath, temporary);
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(archivePath).constData())
        != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);

    checksums += sums;
    if (reportDone)
        emit Message(tr("Configuration exported to  archive '%1'.").arg(archivePath), archivePath, 6);
    return true;
}
