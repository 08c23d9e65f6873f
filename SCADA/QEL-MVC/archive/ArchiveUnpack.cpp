/*
 * Unpacks a .tar.xz, .zip or .7z archive into a folder, or copies any other file there as it is.
 * unpackToFolder opens the target, makes a staging folder inside it, lets unpackInto fill that by
 * suffix and then renames the result into the target. The zip and KArchive readers turn entry
 * names into path parts through entryParts and pass the data to a FolderWriter, which works
 * through directory descriptors, spends a byte budget and keeps the first error text. The budget
 * has to be set before reading starts, because the tar and 7z branches compare declared sizes with
 * it.
 */
#include "archive/ArchiveUnpack.h"
#include "archive/SevenZipHeader.h"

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
#include <QSettings>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes read per step in writeFile. The size and budget checks run once per chunk, before the
// chunk is written.
constexpr qint64 CopyChunk = 64 * 1024;

// CRC-32 of zip entries (reflected polynomial 0xEDB88320).
quint32 zipCrc(quint32 crc, const char* data, qint64 size)
{
    // Built once, on the first call, and shared by later ones. Inverting the value on entry and
    // exit lets calls be chained: writeFile starts with 0 and passes each result into the next
    // call, so the sum over the chunks equals the sum over the whole file.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QString systemError()
{
    // Reads errno, so it has to run before another system call can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An owned file descriptor.
class Fd
{
public:
    // -1 stands for no descriptor, and release leaves that behind so the destructor closes
    // nothing. Copying is deleted because two owners would close the same number twice.
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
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
    // For example "docs\.\a.txt" gives docs and a.txt, while "a/../b" is refused whole instead of
    // being shortened to b. A name such as "./" has no parts left and also returns an empty list,
    // so the readers pass over it like a refused one.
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
            return fail(QStringLiteral("cannot make the folder %1").arg(folder));
        // Has to be set before any write, since pathOf, contained and openFolder start from this
        // root. The folder itself may be reached through a link, which is resolved here; only the
        // steps below it refuse links.
        m_root = QFileInfo(folder).canonicalFilePath();
        if (m_root.isEmpty())
            return fail(QStringLiteral("cannot make the folder %1").arg(folder));
        m_rootFd.reset(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return m_rootFd.valid() || fail(QStringLiteral("cannot open the folder %1: %2").arg(folder, systemError()));
    }

    QString root() const { return m_root; }
    int rootFd() const { return m_rootFd.get(); }

    // Bytes the archive may unpack to: the smaller of the two caps.
    void setBudget(const ArchiveLimits& limits, qint64 archiveSize)
    {
        // A limit of 0 or less is switched off, shown as -1. The division tests whether the
        // product would exceed 2 to the power of 62 before multiplying, so it cannot overflow. The
        // floor keeps a tiny archive from getting a tiny cap.
        const qint64 ratioCap = limits.maxRatio > 0
                                    ? qMax(ArchiveLimits::RatioFloorBytes,
                                           archiveSize > (qint64(1) << 62) / limits.maxRatio
                                               ? (qint64(1) << 62)
                                               : archiveSize * limits.maxRatio)
                                    : -1;
        const qint64 sizeCap = limits.maxUnpackedBytes > 0 ? limits.maxUnpackedBytes : -1;
        // For a 50 MB archive, a ratio of 100 allows at least 5000 MB, so a size cap of 2000 MB
        // wins and gives the message. With both caps off, m_budget keeps -1, which means no limit.
        if (sizeCap >= 0 && (ratioCap < 0 || sizeCap <= ratioCap)) {
            m_budget = sizeCap;
            m_capText = QStringLiteral("it unpacks to more than %1 MB (setting Archive/maxUnpackedMB)")
                            .arg(sizeCap >> 20);
        } else if (ratioCap >= 0) {
            m_budget = ratioCap;
            m_capText = QStringLiteral("it unpacks to more than %1 times its size (setting Archive/maxRatio)")
                            .arg(limits.maxRatio);
        }
    }
    // Only compares a declared size; writeFile is what spends the budget.
    bool withinBudget(qint64 bytes) const { return m_budget < 0 || bytes <= m_budget; }
    QString capText() const { return m_capText; }

    // The first reason sticks: later ones follow from it.
    bool fail(const QString& why)
    {
        // The false result lets callers report and leave in one statement.
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }
    QString error() const { return m_error; }

    QString pathOf(const QStringList& parts) const { return m_root + QLatin1Char('/') + parts.join(QLatin1Char('/')); }

    // The folder of parts (all of them), created where missing.
    bool makeFolder(const QStringList& parts) { return Fd(openFolder(parts, parts.size())).valid(); }

    // Creates the file of parts afresh (a file or link of that name is
    // removed first) and copies the device into it in chunks. readFailed
    // tells a broken source from a write failure.
    bool writeFile(const QStringList& parts, QIODevice* source, qint64 sizeLimit, bool* readFailed,
                   const quint32* crc = nullptr)
    {
        *readFailed = false;
        const QString entry = parts.join(QLatin1Char('/'));
        if (!contained(parts))
            return fail(QStringLiteral("refused archive entry %1").arg(entry));
        Fd dir(openFolder(parts, parts.size() - 1));
        if (!dir.valid())
            return fail(QStringLiteral("failed to write %1: %2").arg(pathOf(parts), systemError()));
        const QByteArray name = QFile::encodeName(parts.last());
        struct stat st;
        // The lookup does not follow a link, so the link itself is removed and not what it points
        // to. A file written earlier under the same name is replaced, so the last of duplicate
        // entries wins, while a folder in the way is an error.
        if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode) || ::unlinkat(dir.get(), name.constData(), 0) != 0)
                return fail(QStringLiteral("failed to write %1: a folder or an entry of that name is in the way")
                                .arg(pathOf(parts)));
        }
        // O_EXCL makes the open fail if the name was taken again after the removal, instead of
        // writing into what is there.
        Fd file(::openat(dir.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.valid())
            return fail(QStringLiteral("failed to write %1: %2").arg(pathOf(parts), systemError()));
        QByteArray buffer(int(CopyChunk), Qt::Uninitialized);
        qint64 total = 0;
        quint32 sum = 0;
        QString why;
        for (;;) {
            const qint64 got = source->read(buffer.data(), CopyChunk);
            if (got == 0)
                break;
            if (got < 0) {
                why = QStringLiteral("fail to read entry %1: %2").arg(entry, source->errorString());
                break;
            }
            total += got;
            // Tested before the chunk is written. With a recorded size of 100000, the first 65536
            // bytes pass, and a second full chunk brings total to 131072 and stops the copy.
            if (sizeLimit >= 0 && total > sizeLimit) {
                why = QStringLiteral("fail to read entry %1: more data than its recorded size").arg(entry);
                break;
            }
            if (m_budget >= 0 && got > m_budget) {
                why = QStringLiteral("archive refused at entry %1: %2").arg(entry, m_capText);
                break;
            }
            // Shared by the files this writer makes, so many small entries add up just as one
            // large entry does.
            if (m_budget >= 0)
                m_budget -= got;
            if (crc)
                sum = zipCrc(sum, buffer.constData(), got);
            if (!writeAll(file.get(), buffer.constData(), got)) {
                // Taken before closing and unlinking, since either may change errno.
                const QString system = systemError();
                file.reset();
                ::unlinkat(dir.get(), name.constData(), 0);
                return fail(QStringLiteral("failed to write %1: %2").arg(pathOf(parts), system));
            }
        }
        // A source that ends early is caught here, as the loop only sees one that is too long.
        // With sizeLimit -1, as copyIntoFolder passes, neither test applies.
        if (why.isEmpty() && sizeLimit >= 0 && total != sizeLimit)
            why = QStringLiteral("fail to read entry %1: %2 of %3 bytes").arg(entry).arg(total).arg(sizeLimit);
        if (why.isEmpty() && crc && sum != *crc)
            why = QStringLiteral("fail to read entry %1: checksum mismatch").arg(entry);
        if (!why.isEmpty()) {
            *readFailed = true;
            // A cut-off copy would pass for the whole file.
            file.reset();
            ::unlinkat(dir.get(), name.constData(), 0);
            return fail(why);
        }
        // Some file systems report a failed write only on close, so the result counts. release
        // gives the number up first, or the destructor would close it a second time.
        if (::close(file.release()) != 0)
            return fail(QStringLiteral("failed to write %1: %2").arg(pathOf(parts), systemError()));
        return true;
    }

private:
    // The canonical target stays below the folder.
    bool contained(const QStringList& parts) const
    {
        // cleanPath works on the text alone, so links are left to openFolder. The slash after the
        // root matters: without it, a root of /data/in would also match /data/input. This also
        // covers copyIntoFolder, which does not go through entryParts.
        const QString cleaned = QDir::cleanPath(pathOf(parts));
        return cleaned.startsWith(m_root + QLatin1Char('/'));
    }

    // Opens (creating where missing) the first count parts as folders; -1
    // when one of them is a link, a file or cannot be made.
    int openFolder(const QStringList& parts, int count) const
    {
        // A duplicate of the root descriptor lets the loop close each parent after stepping below
        // it while m_rootFd stays open. With count 0, as for a file directly in the root, the
        // duplicate itself is returned. The caller owns the result.
        int fd = ::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0);
        for (int i = 0; i < count && fd >= 0; ++i) {
            const QByteArray name = QFile::encodeName(parts.at(i));
            if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
                ::close(fd);
                return -1;
            }
            // mkdirat reports EEXIST for a file or link of that name too. O_DIRECTORY and
            // O_NOFOLLOW make this open fail for both, so next becomes -1 and the loop ends.
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    static bool writeAll(int fd, const char* data, qint64 size)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
        // interrupted by a signal is repeated.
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
    // Bytes still allowed, counted down by writeFile; negative means no limit.
    qint64 m_budget = -1;
    QString m_capText;
    QString m_error;
};

bool isSpecialMode(mode_t mode)
{
    // A mode without type bits does not tell the kind and passes as plain. Links, devices, pipes
    // and sockets are special.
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
    // Sum of the entries' sizes.
    qint64 total = 0;
    // Names refused as they are written in the headers: the tree keeps a
    // ".." of them only.
    QStringList refused;
};

QString treePath(const QString& name)
{
    // Brings a raw header name into the form copyDirectory builds as its key: "/a//./b" becomes
    // "a/b". In any other form the lookups in special and absolute would miss.
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

QByteArray headerText(const char* field, int size)
{
    // A tar field filled to its full width has no closing NUL, so the length is bounded by the
    // field size.
    return QByteArray(field, int(qstrnlen(field, uint(size))));
}

qint64 headerSize(const char* field)
{
    // A set top bit marks a binary big-endian number, used for sizes too large for the octal
    // digits. The bound inside the loop keeps the shift from overflowing, and -1 ends the scan.
    // Otherwise the field is octal text: "00000001750" gives 1000.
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
    // Reads and discards instead of seeking, and returns false when the data ends first, which is
    // how scanTarHeaders notices a cut-off entry.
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
    // Only an all-zero block sets complete. Each early return or break leaves it false, and
    // unpackInto then refuses the archive.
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
        // Entry data fills whole 512-byte blocks, so a size of 1000 takes up 1024 bytes.
        const qint64 padded = (size + 511) / 512 * 512;
        const char type = header[156];
        if (type == 'L' || type == 'x') {
            // A name record above 1 MB is skipped and not read into memory.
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
                // The length counts its own digits, the space and the newline. For "12
                // path=abc\n", space is 2 and length is 12, so record takes 8 bytes from position
                // 3, "path=abc", and pos moves on to 12.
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
        // ustar splits a long path over two fields; the prefix goes in front, joined by a slash.
        if (qstrncmp(header + 257, "ustar", 5) == 0 && header[345]) {
            name = headerText(header + 345, 155) + '/' + name;
        }
        // A long name belongs to one entry only. Left in place, it would also rename the entries
        // that follow.
        if (!longName.isEmpty()) {
            name = longName;
            longName.clear();
        }
        const QString decoded = QFile::decodeName(name);
        const QString key = treePath(decoded);
        // Absolute names are left out of this list because copyDirectory reports them from the
        // absolute set.
        if (!decoded.startsWith(QLatin1Char('/')) && entryParts(decoded).isEmpty())
            names.refused.append(decoded);
        if (decoded.startsWith(QLatin1Char('/')))
            names.absolute.insert(key);
        // '0', NUL and '7' are regular files and '5' is a folder. Other types, such as links and
        // devices, count as special.
        if (type != '0' && type != '\0' && type != '7' && type != '5')
            names.special.insert(key);
        names.total += size;
        if (!skipBytes(device, padded))
            break;
    }
    return names;
}

// KArchive's tar and 7z readers: the directory tree they built.
bool copyDirectory(const KArchiveDirectory* directory, const QStringList& base, FolderWriter& writer,
                   const TarNames& tarNames)
{
    // Walks the tree depth first, with base holding the parts of the folders above. Refused and
    // special entries are passed over with a debug line, whereas a read or write failure ends the
    // walk.
    const QStringList names = directory->entries();
    for (const QString& entryName : names) {
        const KArchiveEntry* entry = directory->entry(entryName);
        if (!entry)
            continue;
        // One tree name can give several parts, since entryParts also splits at backslashes.
        const QStringList rel = entryParts(entryName);
        if (rel.isEmpty()) {
            // A tar's refused names were told with their own names.
            if (!tarNames.complete)
                qDebug().noquote() << "refused archive entry" << (base + QStringList{entryName}).join(QLatin1Char('/'));
            continue;
        }
        const QStringList parts = base + rel;
        const QString key = parts.join(QLatin1Char('/'));
        // The tree has lost the leading slash, so only the header scan can tell. Skipping a folder
        // here leaves out what lies below it too, because the recursion comes later.
        if (tarNames.absolute.contains(key)) {
            qDebug().noquote() << "refused archive entry" << QString(QLatin1Char('/') + key);
            continue;
        }
        if (!entry->symLinkTarget().isEmpty() || isSpecialMode(entry->permissions())
            || (!entry->isDirectory() && tarNames.special.contains(key))) {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
            continue;
        }
        if (entry->isDirectory()) {
            if (!writer.makeFolder(parts))
                return writer.fail(QStringLiteral("failed to write %1: %2").arg(writer.pathOf(parts), systemError()));
            if (!copyDirectory(static_cast<const KArchiveDirectory*>(entry), parts, writer, tarNames))
                return false;
            continue;
        }
        if (!entry->isFile())
            continue;
        // createDevice hands the device over to the caller, hence the unique_ptr.
        std::unique_ptr<QIODevice> data(static_cast<const KArchiveFile*>(entry)->createDevice());
        bool readFailed = false;
        if (!data || !data->isOpen())
            return writer.fail(QStringLiteral("fail to read entry %1").arg(key));
        // Sizes the archive records; the tree's own size is the truth for
        // its device.
        if (!writer.writeFile(parts, data.get(), static_cast<const KArchiveFile*>(entry)->size(), &readFailed))
            return false;
    }
    return true;
}

bool unpackKArchive(KArchive& archive, const QString& archivePath, FolderWriter& writer,
                    const TarNames& tarNames = TarNames())
{
    // Only the tar branch passes tarNames. For 7z the empty default makes the set lookups miss and
    // leaves complete false, so copyDirectory logs refused names itself.
    if (!archive.open(QIODevice::ReadOnly)) {
        const QString why = archive.errorString();
        return writer.fail(QStringLiteral("fail to read %1: %2")
                               .arg(QFileInfo(archivePath).fileName(), why.isEmpty() ? QStringLiteral("not an archive") : why));
    }
    return copyDirectory(archive.directory(), {}, writer, tarNames);
}

// A window of another device, read-only.
class SliceDevice : public QIODevice
{
public:
    // Borrows base, which has to be open and outlive the slice. Each read seeks base first, so its
    // position beforehand does not matter, but it is changed.
    SliceDevice(QIODevice* base, qint64 start, qint64 length) : m_base(base), m_start(start), m_length(length) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // At the end of the window the result is 0, end of data, so a reader cannot run on into
        // the next entry.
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
    // The casts to unsigned keep bytes above 127 from being sign-extended. Building the value byte
    // by byte works for any alignment and host byte order.
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

// Reads size bytes at offset, all or nothing.
bool readAt(QIODevice& file, qint64 offset, qint64 size, QByteArray& out)
{
    // size is compared with what is left after offset, since adding the two could overflow.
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
    quint32 crc = 0;
    // Sizes and offset are wider than the 32-bit fields they are read from, so sums with them do
    // not wrap.
    qint64 packedSize = 0;
    qint64 size = 0;
    qint64 headerOffset = 0;
};

// The central directory of a zip, each name decoded as CP866 unless the
// entry's UTF-8 flag (bit 11) is set. The zip reader of KArchive decodes
// names through the locale and drops entries whose names then collide, so
// the names are read here from the raw bytes.
bool readZipDirectory(QIODevice& file, QList<ZipEntry>& entries, QString& why)
{
    // Set ahead of each stage, so a bare return false already carries a fitting reason. It is
    // cleared only on success.
    why = QStringLiteral("no zip directory");
    const qint64 fileSize = file.size();
    // The end record has 22 fixed bytes and a comment of at most 65535, so it starts within the
    // last 65557 bytes.
    const qint64 tailSize = qMin<qint64>(fileSize, 22 + 0xFFFF);
    QByteArray tail;
    if (tailSize < 22 || !readAt(file, fileSize - tailSize, tailSize, tail))
        return false;
    int end = -1;
    // Searches from the back and accepts a signature only if its comment length fits into the rest
    // of the tail, which drops matches whose comment would run past the file.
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
    // A ZIP64 archive keeps its true count, size and offset elsewhere: read
    // here it would unpack in part.
    QByteArray locator;
    const bool zip64Locator = endOffset >= 20 && readAt(file, endOffset - 20, 4, locator)
                              && le32(locator.constData()) == 0x07064B50u;
    if (zip64Locator || count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        why = QStringLiteral("ZIP64 archives are not read");
        return false;
    }
    if (le16(eocd + 4) != 0 || le16(eocd + 6) != 0 || le16(eocd + 8) != count) {
        why = QStringLiteral("archives split over several parts are not read");
        return false;
    }
    why = QStringLiteral("damaged zip directory");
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
        // Checked before the name is read, so rawName stays inside the directory. The sum is made
        // in 64 bits.
        if (qint64(pos) + 46 + nameLength + extraLength + commentLength > total)
            return false;
        ZipEntry entry;
        entry.method = le16(record + 10);
        entry.crc = le32(record + 16);
        entry.packedSize = le32(record + 20);
        entry.size = le32(record + 24);
        entry.headerOffset = le32(record + 42);
        // Sizes and offsets that live in a ZIP64 record are not read.
        if (entry.packedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.headerOffset == 0xFFFFFFFF) {
            why = QStringLiteral("ZIP64 archives are not read");
            return false;
        }
        const QByteArray rawName(record + 46, nameLength);
        // If Qt offers no IBM866 codec, the name is read as UTF-8 whatever the flag says.
        entry.name = (flags & 0x0800) || !cp866 ? QString::fromUtf8(rawName) : cp866->toUnicode(rawName);
        entry.encrypted = flags & 0x0001;
        const quint32 external = le32(record + 38);
        // The high byte names the system that made the entry. For 3, Unix, the upper 16 bits of
        // external are the file mode: 0xA1FF0000 gives 0120777, a symbolic link, so special is
        // set. For other systems mode is 0, and a trailing separator or the DOS folder bit 0x10
        // marks a folder.
        const quint8 host = quint8(madeBy >> 8);
        const mode_t mode = host == 3 ? mode_t(external >> 16) : 0;
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'))
                       || (mode & S_IFMT) == S_IFDIR || (host != 3 && (external & 0x10));
        entry.special = isSpecialMode(mode);
        entries.append(entry);
        pos += 46 + nameLength + extraLength + commentLength;
    }
    // More records than the count says: the archive would be read in part.
    if (pos != total) {
        why = QStringLiteral("the zip directory holds more entries than it counts");
        return false;
    }
    why.clear();
    return true;
}

bool unpackZipEntry(QFile& file, const ZipEntry& entry, const QStringList& parts, FolderWriter& writer)
{
    const QString name = parts.join(QLatin1Char('/'));
    QByteArray local;
    if (!readAt(file, entry.headerOffset, 30, local) || le32(local.constData()) != 0x04034B50u)
        return writer.fail(QStringLiteral("fail to read entry %1: no local header").arg(name));
    // The name and extra lengths come from the local header, because its extra field may differ
    // from the one in the directory. With the header at 0, a 5-byte name and no extra field, the
    // data starts at 35. Sizes and checksum are still the directory's.
    const qint64 dataStart = entry.headerOffset + 30 + le16(local.constData() + 26) + le16(local.constData() + 28);
    if (dataStart > file.size() || entry.packedSize > file.size() - dataStart)
        return writer.fail(QStringLiteral("fail to read entry %1: its data runs past the archive").arg(name));
    SliceDevice slice(&file, dataStart, entry.packedSize);
    slice.open(QIODevice::ReadOnly);
    std::unique_ptr<QIODevice> data;
    if (entry.method == 8) {
        // Method 8 is bare deflate data without a gzip header, hence setSkipHeaders. The false
        // leaves slice owned by this function; it is declared before data and so outlives the
        // device that reads from it.
        auto* inflate = new KCompressionDevice(&slice, false, KCompressionDevice::GZip);
        inflate->setSkipHeaders();
        data.reset(inflate);
        if (!data->open(QIODevice::ReadOnly))
            return writer.fail(QStringLiteral("fail to read entry %1: %2").arg(name, data->errorString()));
    }
    // A stored entry, method 0, is read straight from the slice. Either way writeFile checks the
    // length and the CRC.
    QIODevice* source = data ? data.get() : &slice;
    bool readFailed = false;
    return writer.writeFile(parts, source, entry.size, &readFailed, &entry.crc);
}

// Returns false for a zip that cannot be read and, through writeFailed, for
// a file that cannot be written.
bool unpackZip(const QString& archivePath, FolderWriter& writer)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    QFile file(archivePath);
    QList<ZipEntry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return writer.fail(QStringLiteral("fail to read %1: %2").arg(archiveName, file.errorString()));
    QString why;
    if (!readZipDirectory(file, entries, why))
        return writer.fail(QStringLiteral("fail to read %1: %2").arg(archiveName, why));
    // A refused name or a special entry is passed over, but an encrypted file, another packing
    // method or a failed write ends the whole archive. unpackToFolder then moves nothing into the
    // target.
    for (const ZipEntry& entry : qAsConst(entries)) {
        const QStringList parts = entryParts(entry.name);
        if (parts.isEmpty()) {
            qDebug().noquote() << "refused archive entry" << entry.name;
            continue;
        }
        if (entry.special) {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
            continue;
        }
        if (entry.folder) {
            if (!writer.makeFolder(parts))
                return writer.fail(QStringLiteral("failed to write %1: %2").arg(writer.pathOf(parts), systemError()));
            continue;
        }
        if (entry.encrypted)
            return writer.fail(QStringLiteral("fail to read %1: entry %2 is encrypted").arg(archiveName, entry.name));
        if (entry.method != 0 && entry.method != 8)
            return writer.fail(QStringLiteral("fail to read %1: entry %2 is packed with method %3, not read")
                                   .arg(archiveName, entry.name)
                                   .arg(entry.method));
        if (!unpackZipEntry(file, entry, parts, writer))
            return false;
    }
    return true;
}

// Any other file goes into the folder as it is.
bool copyIntoFolder(const QString& sourcePath, FolderWriter& writer)
{
    const QFileInfo source(sourcePath);
    const QStringList parts{source.fileName()};
    QFile file(sourcePath);
    if (!source.isFile())
        return writer.fail(QStringLiteral("fail to read %1: no such file").arg(sourcePath));
    if (!file.open(QIODevice::ReadOnly))
        return writer.fail(QStringLiteral("fail to read %1: %2").arg(sourcePath, file.errorString()));
    // No size or checksum is recorded for a plain file, so neither is checked. The budget still
    // applies, so a file above the size cap is refused as well.
    bool readFailed = false;
    return writer.writeFile(parts, &file, -1, &readFailed);
}

// Unpacks by the suffix into the writer's folder.
bool unpackInto(const QString& archivePath, FolderWriter& writer)
{
    // The comparison is case-sensitive: a name ending in .ZIP falls through to copyIntoFolder.
    // isArchive in unpackToFolder lists the same three suffixes and has to be kept in step.
    if (archivePath.endsWith(QLatin1String(".tar.xz"))) {
        // KArchive's tar reader takes a cut-off or empty stream for a
        // shorter archive; the header scan tells.
        const TarNames names = scanTarHeaders(archivePath);
        if (!names.complete)
            return writer.fail(QStringLiteral("fail to read %1: the tar stream is cut or damaged")
                                   .arg(QFileInfo(archivePath).fileName()));
        // KArchive unpacks the whole stream before the first entry.
        if (!writer.withinBudget(names.total))
            return writer.fail(QStringLiteral("archive %1 refused: %2")
                                   .arg(QFileInfo(archivePath).fileName(), writer.capText()));
        for (const QString& name : names.refused)
            qDebug().noquote() << "refused archive entry" << name;
        KTar tar(archivePath, QStringLiteral("application/x-xz"));
        return unpackKArchive(tar, archivePath, writer, names);
    }
    if (archivePath.endsWith(QLatin1String(".zip")))
        return unpackZip(archivePath, writer);
    if (archivePath.endsWith(QLatin1String(".7z"))) {
        // KArchive holds a 7z's whole unpacked data in memory: the declared
        // size is checked before it opens the archive.
        const QString name = QFileInfo(archivePath).fileName();
        qint64 declared = 0;
        QString why;
        if (!readSevenZipUnpackedSize(archivePath, declared, why))
            return writer.fail(QStringLiteral("fail to read %1: %2").arg(name, why));
        if (!writer.withinBudget(declared))
            return writer.fail(QStringLiteral("archive %1 refused: %2").arg(name, writer.capText()));
        K7Zip sevenZip(archivePath);
        return unpackKArchive(sevenZip, archivePath, writer);
    }
    return copyIntoFolder(archivePath, writer);
}

// A fresh folder inside the target that takes the whole archive first; gone
// when this goes.
struct Staging
{
    FolderWriter writer;
    QString path;

    bool open(FolderWriter& target)
    {
        // Lies inside the target so that the later renames start on the same file system, as
        // renameat needs. mkdtemp replaces the X letters in this buffer, so the path is read back
        // from it.
        QByteArray name = QFile::encodeName(target.root() + QStringLiteral("/.unpack-XXXXXX"));
        if (!::mkdtemp(name.data()))
            return target.fail(QStringLiteral("failed to write %1: %2").arg(target.root(), systemError()));
        path = QFile::decodeName(name);
        return writer.open(path) || target.fail(writer.error());
    }

    ~Staging() { remove(); }

    void remove()
    {
        // The cleared path makes a second call do nothing: finish calls this early, and the
        // destructor calls it again.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
        path.clear();
    }

    // Moves every entry into the target, folders merged, files replacing.
    bool moveInto(FolderWriter& target, QString& why) { return move(writer.rootFd(), target.rootFd(), QString(), why); }

private:
    static bool move(int fromFd, int toFd, const QString& prefix, QString& why)
    {
        // closedir also closes the descriptor given to fdopendir, so a duplicate is listed and
        // fromFd stays usable below.
        const int listFd = ::fcntl(fromFd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            why = QStringLiteral("cannot list the unpacked files: %1").arg(systemError());
            return false;
        }
        // Names are collected before anything moves, because renaming entries while readdir walks
        // the folder could make it miss some.
        QList<QByteArray> names;
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
        for (const QByteArray& name : qAsConst(names)) {
            const QString entry = prefix + QFile::decodeName(name);
            struct stat st;
            if (::fstatat(fromFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                // Replaces a file or link of that name in one step, and fails if a folder stands
                // there.
                if (::renameat(fromFd, name.constData(), toFd, name.constData()) != 0) {
                    why = QStringLiteral("failed to write %1: %2").arg(entry, systemError());
                    return false;
                }
                continue;
            }
            // EEXIST is accepted so that folders merge. If the existing name is a file or a link,
            // opening it for to fails and the move stops.
            if (::mkdirat(toFd, name.constData(), 0777) != 0 && errno != EEXIST) {
                why = QStringLiteral("failed to write %1: %2").arg(entry, systemError());
                return false;
            }
            Fd from(::openat(fromFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd to(::openat(toFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!from.valid() || !to.valid()) {
                why = QStringLiteral("failed to write %1: not a folder").arg(entry);
                return false;
            }
            if (!move(from.get(), to.get(), entry + QLatin1Char('/'), why))
                return false;
        }
        return true;
    }
};

} // namespace

ArchiveLimits ArchiveLimits::fromSettings(const QString& settingsFile)
{
    ArchiveLimits limits;
    const QSettings settings(settingsFile, QSettings::IniFormat);
    bool ok = false;
    const qint64 mb = settings.value(QStringLiteral("Archive/maxUnpackedMB")).toLongLong(&ok);
    // Below 2 to the power of 40 megabytes, the shifted value stays under 2 to the power of 60 and
    // cannot overflow. A missing, unreadable or negative setting keeps the default, while 0 is
    // stored and switches the cap off.
    if (ok && mb >= 0 && mb < (qint64(1) << 40))
        limits.maxUnpackedBytes = mb << 20;
    const qint64 ratio = settings.value(QStringLiteral("Archive/maxRatio")).toLongLong(&ok);
    if (ok && ratio >= 0)
        limits.maxRatio = ratio;
    return limits;
}

// The archive is read to its end in staging before the first file moves, so a damaged or refused
// one leaves the files already in the folder as they were. error may be null and is written only
// on failure.
bool unpackToFolder(const QString& archivePath, const QString& folder, const ArchiveLimits& limits, QString* error)
{
    FolderWriter target;
    Staging staging;
    // Asked before target.open, which creates the folder, so that finish removes only a folder
    // this call made.
    const bool existed = QFileInfo(folder).isDir();
    auto finish = [&](bool ok, const QString& why) {
        // Staging goes first because rmdir succeeds only on an empty folder.
        staging.remove();
        if (!ok && error)
            *error = why.isEmpty() ? QStringLiteral("unknown error") : why;
        if (!ok && !existed && !target.root().isEmpty())
            QDir().rmdir(target.root());
        return ok;
    };
    if (!target.open(folder))
        return finish(false, target.error());
    // The file may already be the target: replacing it would delete it.
    const QFileInfo source(archivePath);
    const bool isArchive = archivePath.endsWith(QLatin1String(".tar.xz")) || archivePath.endsWith(QLatin1String(".zip"))
                           || archivePath.endsWith(QLatin1String(".7z"));
    // If the target holds no file of that name yet, its canonical path is empty and cannot equal
    // that of an existing source.
    if (!isArchive && source.exists()
        && source.canonicalFilePath() == QFileInfo(target.pathOf({source.fileName()})).canonicalFilePath())
        return finish(true, QString());

    if (!staging.open(target))
        return finish(false, target.error());
    FolderWriter& writer = staging.writer;
    // Given to the staging writer, which does the unpacking; moveInto only renames and spends
    // nothing.
    writer.setBudget(limits, source.size());
    const bool read = unpackInto(archivePath, writer);
    if (!read)
        return finish(false, writer.error());
    QString why;
    if (!staging.moveInto(target, why))
        return finish(false, why);
    return finish(true, QString());
}
