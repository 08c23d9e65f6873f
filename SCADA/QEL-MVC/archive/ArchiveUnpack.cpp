#include "archive/ArchiveUnpack.h"

#include <K7Zip>
#include <KArchiveDirectory>
#include <KArchiveFile>
#include <KCompressionDevice>
#include <KTar>

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 CopyChunk = 64 * 1024;

// An owned file descriptor.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Splits an entry name into path parts below the folder: "\" separates like
// "/", empty and "." parts drop out. Empty when the name is refused: empty,
// absolute, with a ".." part or with a NUL.
QStringList entryParts(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        // The file system sees the encoded bytes.
        const QByteArray encoded = QFile::encodeName(part);
        if (encoded.isEmpty() || encoded == "." || encoded == ".." || encoded.contains('/') || encoded.contains('\0'))
            return {};
        parts << part;
    }
    return parts;
}

// Writes below one folder only: every step goes through a descriptor opened
// without following links, so an existing link inside the folder is never
// written through.
class FolderWriter
{
public:
    bool open(const QString& folder)
    {
        if (!QDir().mkpath(folder))
            return false;
        m_root = QFileInfo(folder).canonicalFilePath();
        if (m_root.isEmpty())
            return false;
        m_rootFd.reset(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return m_rootFd.valid();
    }

    QString pathOf(const QStringList& parts) const { return m_root + QLatin1Char('/') + parts.join(QLatin1Char('/')); }

    // The folder of parts (all of them), created where missing.
    bool makeFolder(const QStringList& parts) { return Fd(openFolder(parts, parts.size())).valid(); }

    // Creates the file of parts afresh (a file or link of that name is
    // removed first) and copies the device into it in chunks. readFailed
    // tells a broken source from a write failure.
    bool writeFile(const QStringList& parts, QIODevice* source, qint64 sizeLimit, bool* readFailed)
    {
        *readFailed = false;
        if (!contained(parts))
            return false;
        Fd dir(openFolder(parts, parts.size() - 1));
        if (!dir.valid())
            return false;
        const QByteArray name = QFile::encodeName(parts.last());
        struct stat st;
        if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode) || ::unlinkat(dir.get(), name.constData(), 0) != 0)
                return false;
        }
        Fd file(::openat(dir.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.valid())
            return false;
        QByteArray buffer(int(CopyChunk), Qt::Uninitialized);
        qint64 total = 0;
        for (;;) {
            const qint64 got = source->read(buffer.data(), CopyChunk);
            if (got == 0)
                break;
            total += got;
            if (got < 0 || (sizeLimit >= 0 && total > sizeLimit)) {
                *readFailed = true;
                break;
            }
            if (!writeAll(file.get(), buffer.constData(), got))
                return false;
        }
        if (!*readFailed && sizeLimit >= 0 && total != sizeLimit)
            *readFailed = true;
        if (*readFailed) {
            // A cut-off copy would pass for the whole file.
            file.reset();
            ::unlinkat(dir.get(), name.constData(), 0);
            return false;
        }
        return true;
    }

private:
    // The canonical target stays below the folder.
    bool contained(const QStringList& parts) const
    {
        const QString cleaned = QDir::cleanPath(pathOf(parts));
        return cleaned.startsWith(m_root + QLatin1Char('/'));
    }

    // Opens (creating where missing) the first count parts as folders; -1
    // when one of them is a link, a file or cannot be made.
    int openFolder(const QStringList& parts, int count) const
    {
        int fd = ::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0);
        for (int i = 0; i < count && fd >= 0; ++i) {
            const QByteArray name = QFile::encodeName(parts.at(i));
            if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
                ::close(fd);
                return -1;
            }
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    static bool writeAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    QString m_root;
    Fd m_rootFd;
};

bool isSpecialMode(mode_t mode)
{
    const mode_t type = mode & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Entries that KArchive's tar reader shows as plain files or strips of
// their leading "/", keyed by their path in its tree.
struct TarNames
{
    QSet<QString> special;
    QSet<QString> absolute;
    // The end blocks were reached: the xz stream is whole.
    bool complete = false;
};

QString treePath(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

QByteArray headerText(const char* field, int size)
{
    return QByteArray(field, int(qstrnlen(field, uint(size))));
}

qint64 headerSize(const char* field)
{
    if (quint8(field[0]) & 0x80) {
        qint64 value = 0;
        for (int i = 1; i < 12; ++i) {
            if (value > (qint64(1) << 48))
                return -1;
            value = value << 8 | quint8(field[i]);
        }
        return value;
    }
    qint64 value = 0;
    for (int i = 0; i < 12 && field[i]; ++i) {
        if (field[i] == ' ')
            continue;
        if (field[i] < '0' || field[i] > '7')
            break;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

bool skipBytes(QIODevice& device, qint64 count)
{
    char buffer[4096];
    while (count > 0) {
        const qint64 got = device.read(buffer, qMin<qint64>(count, sizeof buffer));
        if (got <= 0)
            return false;
        count -= got;
    }
    return true;
}

// Reads the tar headers once for the entry types and raw names that the
// tree does not keep. GNU long names and pax paths are followed.
TarNames scanTarHeaders(const QString& archivePath)
{
    TarNames names;
    KCompressionDevice device(archivePath, KCompressionDevice::Xz);
    if (!device.open(QIODevice::ReadOnly))
        return names;
    QByteArray longName;
    char header[512];
    while (device.read(header, 512) == 512) {
        if (std::all_of(header, header + 512, [](char c) { return c == 0; })) {
            names.complete = true;
            break;
        }
        const qint64 size = headerSize(header + 124);
        if (size < 0)
            break;
        const qint64 padded = (size + 511) / 512 * 512;
        const char type = header[156];
        if (type == 'L' || type == 'x') {
            if (size > 1024 * 1024) {
                if (!skipBytes(device, padded))
                    break;
                continue;
            }
            const QByteArray data = device.read(padded);
            if (data.size() != padded)
                break;
            if (type == 'L') {
                longName = headerText(data.constData(), int(size));
                continue;
            }
            // pax records: "<length> <key>=<value>\n"
            int pos = 0;
            while (pos < size) {
                const int space = data.indexOf(' ', pos);
                const int length = space > pos ? data.mid(pos, space - pos).toInt() : 0;
                if (length <= 0 || pos + length > size)
                    break;
                const QByteArray record = data.mid(space + 1, pos + length - space - 2);
                if (record.startsWith("path="))
                    longName = record.mid(5);
                pos += length;
            }
            continue;
        }
        if (type == 'g') {
            if (!skipBytes(device, padded))
                break;
            continue;
        }
        QByteArray name = headerText(header, 100);
        if (qstrncmp(header + 257, "ustar", 5) == 0 && header[345]) {
            name = headerText(header + 345, 155) + '/' + name;
        }
        if (!longName.isEmpty()) {
            name = longName;
            longName.clear();
        }
        const QString decoded = QFile::decodeName(name);
        const QString key = treePath(decoded);
        if (decoded.startsWith(QLatin1Char('/')))
            names.absolute.insert(key);
        if (type != '0' && type != '\0' && type != '7' && type != '5')
            names.special.insert(key);
        if (!skipBytes(device, padded))
            break;
    }
    return names;
}

// KArchive's tar and 7z readers: the directory tree they built.
bool copyDirectory(const KArchiveDirectory* directory, const QStringList& base, FolderWriter& writer,
                   const TarNames& tarNames)
{
    const QStringList names = directory->entries();
    for (const QString& entryName : names) {
        const KArchiveEntry* entry = directory->entry(entryName);
        if (!entry)
            continue;
        const QStringList rel = entryParts(entryName);
        if (rel.isEmpty()) {
            qDebug() << "refused archive entry" << entryName;
            continue;
        }
        const QStringList parts = base + rel;
        const QString key = parts.join(QLatin1Char('/'));
        if (tarNames.absolute.contains(key)) {
            qDebug() << "refused archive entry" << QString(QLatin1Char('/') + key);
            continue;
        }
        if (!entry->symLinkTarget().isEmpty() || isSpecialMode(entry->permissions())
            || (!entry->isDirectory() && tarNames.special.contains(key))) {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
            continue;
        }
        if (entry->isDirectory()) {
            if (!writer.makeFolder(parts)) {
                qDebug() << "failed to write" << writer.pathOf(parts);
                return false;
            }
            if (!copyDirectory(static_cast<const KArchiveDirectory*>(entry), parts, writer, tarNames))
                return false;
            continue;
        }
        if (!entry->isFile())
            continue;
        std::unique_ptr<QIODevice> data(static_cast<const KArchiveFile*>(entry)->createDevice());
        bool readFailed = false;
        if (!data || !data->isOpen() || !writer.writeFile(parts, data.get(), -1, &readFailed)) {
            if (!data || !data->isOpen() || readFailed)
                qDebug() << "fail to read" << parts.join(QLatin1Char('/'));
            else
                qDebug() << "failed to write" << writer.pathOf(parts);
            return false;
        }
    }
    return true;
}

bool unpackKArchive(KArchive& archive, const QString& archivePath, FolderWriter& writer,
                    const TarNames& tarNames = TarNames())
{
    if (!archive.open(QIODevice::ReadOnly)) {
        qDebug() << "fail to read" << QFileInfo(archivePath).fileName();
        return false;
    }
    return copyDirectory(archive.directory(), {}, writer, tarNames);
}

// A window of another device, read-only.
class SliceDevice : public QIODevice
{
public:
    SliceDevice(QIODevice* base, qint64 start, qint64 length) : m_base(base), m_start(start), m_length(length) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 left = m_length - pos();
        if (left <= 0)
            return 0;
        if (!m_base->seek(m_start + pos()))
            return -1;
        return m_base->read(data, qMin(left, maxSize));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_base;
    qint64 m_start;
    qint64 m_length;
};

quint16 le16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

// Reads size bytes at offset, all or nothing.
bool readAt(QIODevice& file, qint64 offset, qint64 size, QByteArray& out)
{
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset || !file.seek(offset))
        return false;
    out = file.read(size);
    return out.size() == size;
}

struct ZipEntry
{
    QString name;
    bool folder = false;
    bool special = false;
    bool encrypted = false;
    quint16 method = 0;
    qint64 packedSize = 0;
    qint64 size = 0;
    qint64 headerOffset = 0;
};

// The central directory of a zip, each name decoded as CP866 unless the
// entry's UTF-8 flag (bit 11) is set. The zip reader of KArchive decodes
// names through the locale and drops entries whose names then collide, so
// the names are read here from the raw bytes.
bool readZipDirectory(QIODevice& file, QList<ZipEntry>& entries)
{
    const qint64 fileSize = file.size();
    const qint64 tailSize = qMin<qint64>(fileSize, 22 + 0xFFFF);
    QByteArray tail;
    if (tailSize < 22 || !readAt(file, fileSize - tailSize, tailSize, tail))
        return false;
    int end = -1;
    for (int i = tail.size() - 22; i >= 0; --i) {
        if (le32(tail.constData() + i) == 0x06054B50u && i + 22 + le16(tail.constData() + i + 20) <= tail.size()) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return false;
    const char* eocd = tail.constData() + end;
    const qint64 endOffset = fileSize - tailSize + end;
    const quint32 count = le16(eocd + 10);
    const qint64 directorySize = le32(eocd + 12);
    const qint64 directoryOffset = le32(eocd + 16);
    if (directoryOffset + directorySize > endOffset)
        return false;
    QByteArray directory;
    if (!readAt(file, directoryOffset, directorySize, directory))
        return false;

    QTextCodec* cp866 = QTextCodec::codecForName("IBM866");
    const char* p = directory.constData();
    const int total = directory.size();
    int pos = 0;
    for (quint32 n = 0; n < count; ++n) {
        if (pos + 46 > total || le32(p + pos) != 0x02014B50u)
            return false;
        const char* record = p + pos;
        const quint16 madeBy = le16(record + 4);
        const quint16 flags = le16(record + 8);
        const int nameLength = le16(record + 28);
        const int extraLength = le16(record + 30);
        const int commentLength = le16(record + 32);
        if (qint64(pos) + 46 + nameLength + extraLength + commentLength > total)
            return false;
        ZipEntry entry;
        entry.method = le16(record + 10);
        entry.packedSize = le32(record + 20);
        entry.size = le32(record + 24);
        entry.headerOffset = le32(record + 42);
        // Sizes and offsets that live in a ZIP64 record are not read.
        if (entry.packedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.headerOffset == 0xFFFFFFFF)
            return false;
        const QByteArray rawName(record + 46, nameLength);
        entry.name = (flags & 0x0800) || !cp866 ? QString::fromUtf8(rawName) : cp866->toUnicode(rawName);
        entry.encrypted = flags & 0x0001;
        const quint32 external = le32(record + 38);
        const quint8 host = quint8(madeBy >> 8);
        const mode_t mode = host == 3 ? mode_t(external >> 16) : 0;
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'))
                       || (mode & S_IFMT) == S_IFDIR || (host != 3 && (external & 0x10));
        entry.special = isSpecialMode(mode);
        entries.append(entry);
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

bool unpackZipEntry(QFile& file, const ZipEntry& entry, const QStringList& parts, FolderWriter& writer)
{
    QByteArray local;
    if (!readAt(file, entry.headerOffset, 30, local) || le32(local.constData()) != 0x04034B50u)
        return false;
    const qint64 dataStart = entry.headerOffset + 30 + le16(local.constData() + 26) + le16(local.constData() + 28);
    if (dataStart > file.size() || entry.packedSize > file.size() - dataStart)
        return false;
    SliceDevice slice(&file, dataStart, entry.packedSize);
    slice.open(QIODevice::ReadOnly);
    std::unique_ptr<QIODevice> data;
    if (entry.method == 8) {
        auto* inflate = new KCompressionDevice(&slice, false, KCompressionDevice::GZip);
        inflate->setSkipHeaders();
        data.reset(inflate);
        if (!data->open(QIODevice::ReadOnly))
            return false;
    }
    QIODevice* source = data ? data.get() : &slice;
    bool readFailed = false;
    if (!writer.writeFile(parts, source, entry.size, &readFailed)) {
        if (readFailed)
            return false;
        qDebug() << "failed to write" << writer.pathOf(parts);
        return false;
    }
    return true;
}

// Returns false for a zip that cannot be read and, through writeFailed, for
// a file that cannot be written.
bool unpackZip(const QString& archivePath, FolderWriter& writer)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    QFile file(archivePath);
    QList<ZipEntry> entries;
    if (!file.open(QIODevice::ReadOnly) || !readZipDirectory(file, entries)) {
        qDebug() << "fail to read" << archiveName;
        return false;
    }
    for (const ZipEntry& entry : qAsConst(entries)) {
        const QStringList parts = entryParts(entry.name);
        if (parts.isEmpty()) {
            qDebug() << "refused archive entry" << entry.name;
            continue;
        }
        if (entry.special) {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
            continue;
        }
        if (entry.folder) {
            if (!writer.makeFolder(parts)) {
                qDebug() << "failed to write" << writer.pathOf(parts);
                return false;
            }
            continue;
        }
        if (entry.encrypted || (entry.method != 0 && entry.method != 8)) {
            qDebug() << "fail to read" << archiveName << entry.name;
            return false;
        }
        if (!unpackZipEntry(file, entry, parts, writer)) {
            qDebug() << "fail to read" << archiveName << entry.name;
            return false;
        }
    }
    return true;
}

// Any other file goes into the folder as it is.
bool copyIntoFolder(const QString& sourcePath, FolderWriter& writer)
{
    const QFileInfo source(sourcePath);
    const QStringList parts{source.fileName()};
    // The file may already be the target: replacing it would delete it.
    if (source.canonicalFilePath() == QFileInfo(writer.pathOf(parts)).canonicalFilePath() && source.exists())
        return true;
    QFile file(sourcePath);
    if (!source.isFile() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "fail to read" << source.fileName();
        return false;
    }
    bool readFailed = false;
    if (!writer.writeFile(parts, &file, -1, &readFailed)) {
        qDebug() << (readFailed ? "fail to read" : "failed to write") << writer.pathOf(parts);
        return false;
    }
    return true;
}

} // namespace

bool unpackToFolder(const QString& archivePath, const QString& folder)
{
    FolderWriter writer;
    if (!writer.open(folder)) {
        qDebug() << "failed to write" << folder;
        return false;
    }
    if (archivePath.endsWith(QLatin1String(".tar.xz"))) {
        // KArchive's tar reader takes a cut-off or empty stream for a
        // shorter archive; the header scan tells.
        const TarNames names = scanTarHeaders(archivePath);
        if (!names.complete) {
            qDebug() << "fail to read" << QFileInfo(archivePath).fileName();
            return false;
        }
        KTar tar(archivePath, QStringLiteral("application/x-xz"));
        return unpackKArchive(tar, archivePath, writer, names);
    }
    if (archivePath.endsWith(QLatin1String(".zip")))
        return unpackZip(archivePath, writer);
    if (archivePath.endsWith(QLatin1String(".7z"))) {
        K7Zip sevenZip(archivePath);
        return unpackKArchive(sevenZip, archivePath, writer);
    }
    return copyIntoFolder(archivePath, writer);
}
