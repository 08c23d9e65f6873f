/*
 * Unpacks .tar.xz, .zip and .7z archives, or copies a plain file, into a folder or a map in
 * memory. The file name picks a reader, which walks the entries, cleans their names with
 * entryParts and hands folders and data to an EntrySink. The sink holds the remaining byte budget,
 * the entry count and the first error, so it needs its limits before a reader runs, and a reader
 * stops at the sink's first false. extractToFolder writes straight into the folder; unpackToFolder
 * fills a staging folder inside it and moves the files over once the archive has been read.
 */
#include "archive/ArchiveUnpack.h"
#include "archive/SevenZipHeader.h"

#include <K7Zip>
#include <KArchiveDirectory>
#include <KArchiveFile>
#include <KCompressionDevice>

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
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
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 CopyChunk = 256 * 1024;

// CRC-32 of zip entries (reflected polynomial 0xEDB88320), eight bytes a
// step.
quint32 zipCrc(quint32 crc, const char* data, qint64 size)
{
    // Built on the first call and kept. t[0] is the usual byte table; t[k][i] is the effect of
    // byte i followed by k zero bytes, which lets the main loop look up eight bytes independently
    // and XOR the results.
    static const auto tables = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (quint32 i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    const auto* p = reinterpret_cast<const quint8*>(data);
    // Inverted on the way in and again on the way out, so the result of one call can be passed
    // into the next: writeFile starts at 0 and feeds chunk after chunk.
    crc = ~crc;
    while (size >= 8) {
        // Put together byte by byte, so neither the machine's byte order nor the alignment of data
        // matters. Only the first four bytes mix with the running value. The first byte still has
        // seven behind it in this step and therefore uses table 7, the last one table 0.
        const quint32 low = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF]
              ^ tables[4][low >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
        p += 8;
        size -= 8;
    }
    // The up to seven bytes that do not fill a step go through the plain byte table.
    while (size-- > 0)
        crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QString systemError()
{
    // Reads errno, so the text belongs to whichever call set it last.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An owned file descriptor.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    // A copy would close the same number twice, possibly after the system had given it to another
    // file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over without closing it; from then on the caller has to close it.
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
    QString path = name;
    // "lib\sub/./x.so" becomes lib, sub, x.so, while "a/../b" and "/x" give an empty list. "./"
    // gives an empty list too, since no part is left, which is why unpackTar looks at that name
    // separately.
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
        // The tests are repeated after encoding: a separator, a dot name or a NUL that appears
        // only in the bytes would get past the tests on the QString.
        if (encoded.isEmpty() || encoded == "." || encoded == ".." || encoded.contains('/') || encoded.contains('\0'))
            return {};
        parts << part;
    }
    return parts;
}

// Where the entries of an archive go: a folder on disk or a map in memory.
// Keeps the caps, the first failure and the list of files written.
class EntrySink
{
public:
    virtual ~EntrySink() = default;

    // Bytes the archive may unpack to: the smaller of the two caps.
    void setBudget(const ArchiveLimits& limits, qint64 archiveSize)
    {
        // -1 stands for "no cap" in the counters, while the limits use 0 for it.
        m_entriesLeft = limits.maxEntries > 0 ? limits.maxEntries : -1;
        // The archive's size times maxRatio, but at least 16 MB: at a ratio of 200 a 50 KB archive
        // would get about 10 MB and is given 16, a 1 MB archive gets 200 MB. A product beyond 2^62
        // is pinned there, tested by division first so that the multiplication cannot overflow.
        const qint64 ratioCap = limits.maxRatio > 0
                                    ? qMax(ArchiveLimits::RatioFloorBytes,
                                           archiveSize > (qint64(1) << 62) / limits.maxRatio
                                               ? (qint64(1) << 62)
                                               : archiveSize * limits.maxRatio)
                                    : -1;
        const qint64 sizeCap = limits.maxUnpackedBytes > 0 ? limits.maxUnpackedBytes : -1;
        // The smaller cap holds, on a tie the size cap, and the text names the setting behind it.
        // With the defaults a 10 MB archive could reach 2000 MB by its ratio, so the 1024 MB cap
        // holds.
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
    // Compares with what is left, not with the whole cap, as writeFile takes each chunk off
    // m_budget.
    bool withinBudget(qint64 bytes) const { return m_budget < 0 || bytes <= m_budget; }
    QString capText() const { return m_capText; }

    // One more entry of the archive, of any kind; false past the cap.
    bool countEntries(const QString& archiveName, qint64 count = 1)
    {
        if (m_entriesLeft < 0)
            return true;
        // With a cap of 2 the third entry brings the counter to -1 and is refused. A counter below
        // zero reads as "no cap" in the test above, so a caller has to stop at the first false.
        m_entriesLeft -= count;
        return m_entriesLeft >= 0
               || refuse(QStringLiteral("archive %1 refused: it holds more than %2 entries (setting Archive/maxEntries)")
                             .arg(archiveName)
                             .arg(m_entryCap));
    }
    // Used for the refusal text alone; the counting runs on m_entriesLeft, which setBudget fills.
    // Both have to come from the same limits.
    void setEntryCap(qint64 cap) { m_entryCap = cap; }

    // May be null. The list stays the caller's and has to outlive the unpacking.
    void setWritten(QStringList* written) { m_written = written; }

    // The first reason sticks: later ones follow from it.
    bool fail(ExtractError::Kind kind, const QString& why, const QString& path = QString())
    {
        if (m_error.kind == ExtractError::None) {
            m_error.kind = kind;
            m_error.text = why;
            m_error.path = path;
        }
        // The constant false lets a caller note the failure and return it in one expression.
        return false;
    }
    bool failRead(const QString& why) { return fail(ExtractError::ReadFailed, why); }
    bool failWrite(const QString& path, const QString& detail)
    {
        return fail(ExtractError::WriteFailed, QStringLiteral("failed to write %1: %2").arg(path, detail), path);
    }
    bool refuse(const QString& why) { return fail(ExtractError::Refused, why); }
    const ExtractError& error() const { return m_error; }

    virtual QString pathOf(const QStringList& parts) const = 0;
    // The folder of parts (all of them), created where missing.
    virtual bool makeFolder(const QStringList& parts) = 0;

    // Copies the device into the file of parts in chunks, within the budget,
    // with its recorded size and CRC checked when given.
    bool writeFile(const QStringList& parts, QIODevice* source, qint64 sizeLimit, const quint32* crc = nullptr)
    {
        // The fixed course for both sinks: beginFile, appendData for each chunk, then finishFile,
        // or abortFile when something fails after the file was begun. A sizeLimit of -1 means that
        // no size is recorded: the copy then runs to the end of the source and is held by the
        // budget alone.
        const QString entry = parts.join(QLatin1Char('/'));
        // Refuses by the recorded size before the entry is listed or a file is made. That size is
        // only a claim, so the loop below counts the real bytes as well.
        if (sizeLimit >= 0 && !withinBudget(sizeLimit))
            return refuse(QStringLiteral("archive refused at entry %1: %2").arg(entry, m_capText));
        // Listed before beginFile, so the list also names the file that a failure interrupted.
        if (m_written)
            m_written->append(entry);
        if (!beginFile(parts))
            return false;
        QByteArray buffer(int(CopyChunk), Qt::Uninitialized);
        qint64 total = 0;
        quint32 sum = 0;
        for (;;) {
            // Asks for one byte more than is due, to notice a source that goes on past its
            // recorded size. For 300000 bytes full reads want 262144, then 37857 where 37856 are
            // left, then 1, which returns 0 and ends the loop.
            const qint64 want = sizeLimit >= 0 ? qMin(CopyChunk, sizeLimit + 1 - total) : CopyChunk;
            const qint64 got = want > 0 ? source->read(buffer.data(), want) : 0;
            if (got == 0)
                break;
            if (got < 0)
                return abandon(ExtractError::ReadFailed,
                               QStringLiteral("fail to read entry %1: %2").arg(entry, source->errorString()));
            total += got;
            if (sizeLimit >= 0 && total > sizeLimit)
                return abandon(ExtractError::ReadFailed,
                               QStringLiteral("fail to read entry %1: more data than its recorded size").arg(entry));
            // The budget falls by the bytes really read, before they are written, and is shared by
            // the whole archive: what one file used is gone for the next.
            if (m_budget >= 0 && got > m_budget)
                return abandon(ExtractError::Refused,
                               QStringLiteral("archive refused at entry %1: %2").arg(entry, m_capText));
            if (m_budget >= 0)
                m_budget -= got;
            if (crc)
                sum = zipCrc(sum, buffer.constData(), got);
            // appendData has already noted its own reason, so the file is only dropped here.
            if (!appendData(buffer.constData(), got)) {
                abortFile();
                return false;
            }
        }
        // A source that ends early leaves the loop like a complete one; only the total tells them
        // apart.
        if (sizeLimit >= 0 && total != sizeLimit)
            return abandon(ExtractError::ReadFailed,
                           QStringLiteral("fail to read entry %1: %2 of %3 bytes").arg(entry).arg(total).arg(sizeLimit));
        // The sum is known only after the last byte, when the data has already been handed on, so
        // a mismatch has to take the file away again.
        if (crc && sum != *crc)
            return abandon(ExtractError::ReadFailed, QStringLiteral("fail to read entry %1: checksum mismatch").arg(entry));
        return finishFile();
    }

protected:
    // writeFile handles one file at a time, so an implementation may keep the state of the current
    // file in members. Before returning false it has to note a reason through fail, refuse or
    // failWrite, or errorOf can only report an unknown error.
    virtual bool beginFile(const QStringList& parts) = 0;
    virtual bool appendData(const char* data, qint64 size) = 0;
    // Drops the file begun: a cut-off copy would pass for the whole file.
    virtual void abortFile() = 0;
    virtual bool finishFile() = 0;

private:
    bool abandon(ExtractError::Kind kind, const QString& why)
    {
        abortFile();
        return fail(kind, why);
    }

    qint64 m_budget = -1;
    qint64 m_entriesLeft = -1;
    qint64 m_entryCap = 0;
    QString m_capText;
    ExtractError m_error;
    QStringList* m_written = nullptr;
};

// Writes below one folder only: every step goes through a descriptor opened
// without following links, so an existing link inside the folder is never
// written through.
class FolderWriter : public EntrySink
{
public:
    bool open(const QString& folder)
    {
        const QString cannotMake = QStringLiteral("cannot make the folder %1").arg(folder);
        if (!QDir().mkpath(folder))
            return fail(ExtractError::WriteFailed, cannotMake, folder);
        // Links in the folder's own path are resolved here, so contained compares against the real
        // place. Links are turned away only below this point.
        m_root = QFileInfo(folder).canonicalFilePath();
        if (m_root.isEmpty())
            return fail(ExtractError::WriteFailed, cannotMake, folder);
        // Later opens start from this descriptor, which stays with the same folder even if its
        // path is renamed meanwhile.
        m_rootFd.reset(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return m_rootFd.valid()
               || fail(ExtractError::WriteFailed, QStringLiteral("cannot open the folder %1: %2").arg(folder, systemError()),
                       folder);
    }

    QString root() const { return m_root; }
    int rootFd() const { return m_rootFd.get(); }

    QString pathOf(const QStringList& parts) const override
    {
        return m_root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }

    bool makeFolder(const QStringList& parts) override
    {
        // Only the creation on the way matters here; the temporary Fd closes the folder again at
        // once.
        if (Fd(openFolder(parts, parts.size())).valid())
            return true;
        return failWrite(pathOf(parts), systemError());
    }

protected:
    // Creates the file of parts afresh (a file or link of that name is
    // removed first).
    bool beginFile(const QStringList& parts) override
    {
        m_parts = parts;
        if (!contained(parts))
            return refuse(QStringLiteral("refused archive entry %1").arg(parts.join(QLatin1Char('/'))));
        // The parent folder stays open in m_dir while the file is written, because abortFile
        // removes the file by its name relative to it.
        m_dir.reset(openFolder(parts, parts.size() - 1));
        if (!m_dir.valid())
            return failWrite(pathOf(parts), systemError());
        m_name = QFile::encodeName(parts.last());
        struct stat st;
        // Looks at the name itself without following a link, so a link is removed and its target
        // left alone. Unlinking instead of truncating also leaves other hard links, and programs
        // that have the old file open, with the old content. A folder is not removed to make room
        // for a file.
        if (::fstatat(m_dir.get(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode) || ::unlinkat(m_dir.get(), m_name.constData(), 0) != 0)
                return failWrite(pathOf(parts), QStringLiteral("a folder or an entry of that name is in the way"));
        }
        // O_EXCL makes this fail if something took the name since the unlink. The mode is 0666
        // less the umask; permissions recorded in the archive are not applied.
        m_file.reset(::openat(m_dir.get(), m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666));
        if (!m_file.valid())
            return failWrite(pathOf(parts), systemError());
        return true;
    }

    bool appendData(const char* data, qint64 size) override
    {
        // write may take only part of the data, or be interrupted by a signal before it takes any;
        // both go round again. A result of 0 counts as a failure, as the loop might otherwise
        // never end.
        while (size > 0) {
            const ssize_t n = ::write(m_file.get(), data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failWrite(pathOf(m_parts), n < 0 ? systemError() : QStringLiteral("nothing written"));
            data += n;
            size -= n;
        }
        return true;
    }

    void abortFile() override
    {
        // Without an open file there is nothing of this writer's to remove.
        if (!m_file.valid())
            return;
        m_file.reset();
        ::unlinkat(m_dir.get(), m_name.constData(), 0);
    }

    bool finishFile() override
    {
        // close can report a write error that write did not, for instance on a network file
        // system. Fd::reset would drop that result, so the descriptor is released and closed by
        // hand.
        const bool closed = ::close(m_file.release()) == 0;
        m_dir.reset();
        return closed || failWrite(pathOf(m_parts), systemError());
    }

private:
    // The canonical target stays below the folder.
    bool contained(const QStringList& parts) const
    {
        // Works on the text of the path alone; links on disk are left to the O_NOFOLLOW opens. The
        // slash after m_root keeps "/data/app2/x" from passing as inside "/data/app".
        const QString cleaned = QDir::cleanPath(pathOf(parts));
        return cleaned.startsWith(m_root + QLatin1Char('/'));
    }

    // Opens (creating where missing) the first count parts as folders; -1
    // when one of them is a link, a file or cannot be made.
    int openFolder(const QStringList& parts, int count) const
    {
        // A duplicate, because the loop closes each descriptor it moves on from and m_rootFd has
        // to stay open. With count 0, as for a file at the top, the duplicate itself is the
        // result. The caller owns what is returned.
        int fd = ::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0);
        for (int i = 0; i < count && fd >= 0; ++i) {
            const QByteArray name = QFile::encodeName(parts.at(i));
            // O_NOFOLLOW guards only the last name of a path, so the folders are opened one name
            // at a time; a single open of "a/b/c" would follow links at a and b.
            int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                // EEXIST means that another process made something of that name in between; the
                // second open then decides whether it is a real folder.
                if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
                    ::close(fd);
                    return -1;
                }
                next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    QString m_root;
    Fd m_rootFd;
    QStringList m_parts;
    Fd m_dir;
    QByteArray m_name;
    Fd m_file;
};

// Collects the files in memory by relative path.
class MemorySink : public EntrySink
{
public:
    // The map is the caller's and may already hold files. Files finished before a failure stay in
    // it.
    explicit MemorySink(QMap<QString, QByteArray>& files) : m_files(files) {}

    QString pathOf(const QStringList& parts) const override { return parts.join(QLatin1Char('/')); }
    // The map holds files only, so an empty folder of the archive leaves no trace in it.
    bool makeFolder(const QStringList&) override { return true; }

protected:
    bool beginFile(const QStringList& parts) override
    {
        m_key = pathOf(parts);
        m_data.clear();
        return true;
    }
    bool appendData(const char* data, qint64 size) override
    {
        // Holds a single file to half of INT_MAX, about 1 GB, even when the byte caps are off;
        // this keeps the size within the int that append takes.
        if (qint64(m_data.size()) + size > qint64(std::numeric_limits<int>::max()) / 2)
            return refuse(QStringLiteral("archive refused at entry %1: it is too large to be read into memory").arg(m_key));
        m_data.append(data, int(size));
        return true;
    }
    void abortFile() override { m_data.clear(); }
    bool finishFile() override
    {
        // Reached only after writeFile's checks of size and checksum, so a partial file does not
        // get into the map. An equal key has its value replaced.
        m_files.insert(m_key, m_data);
        m_data.clear();
        return true;
    }

private:
    QMap<QString, QByteArray>& m_files;
    QString m_key;
    QByteArray m_data;
};

bool isSpecialMode(mode_t mode)
{
    const mode_t type = mode & S_IFMT;
    // Type 0 means that no type was recorded, and passes as ordinary. 0120777, a link, is special;
    // 0100644 and 040755 are not.
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

QByteArray headerText(const char* field, int size)
{
    // A tar field that is completely filled has no NUL at its end: a name of exactly 100 bytes
    // stops at the field's edge.
    return QByteArray(field, int(qstrnlen(field, uint(size))));
}

qint64 headerSize(const char* field)
{
    // A set top bit marks a big-endian binary number, used for sizes too large for the octal
    // digits. The test before each shift keeps the value below 2^57; anything larger gives -1,
    // which unpackTar treats as a damaged stream.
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
    // Octal text: "00000001274" is 700. Spaces are passed over, a NUL or another character ends
    // the number, and an empty field gives 0. Twelve octal digits stay below 2^36.
    for (int i = 0; i < 12 && field[i]; ++i) {
        if (field[i] == ' ')
            continue;
        if (field[i] < '0' || field[i] > '7')
            break;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

// The header's own checksum: the byte sum with the checksum field read as
// spaces, unsigned or (older writers) signed.
bool tarHeaderValid(const char* header)
{
    qint64 recorded = 0;
    int digits = 0;
    // Spaces and NULs may stand before the octal digits; the first other byte after them ends the
    // number. A field without a digit fails rather than counting as a checksum of 0.
    for (int i = 148; i < 156; ++i) {
        const char c = header[i];
        if (c >= '0' && c <= '7') {
            recorded = recorded * 8 + (c - '0');
            ++digits;
        } else if (digits > 0 || (c != ' ' && c != '\0')) {
            break;
        }
    }
    if (digits == 0)
        return false;
    // The eight bytes of the field itself count as spaces, 8 * 32 = 256. The two sums differ only
    // through bytes from 0x80 up: 0xE9 adds 233 to one and -23 to the other.
    qint64 unsignedSum = 8 * ' ';
    qint64 signedSum = 8 * ' ';
    for (int i = 0; i < 512; ++i) {
        if (i >= 148 && i < 156)
            continue;
        unsignedSum += quint8(header[i]);
        signedSum += qint8(header[i]);
    }
    return recorded == unsignedSum || recorded == signedSum;
}

bool skipBytes(QIODevice& device, qint64 count)
{
    // Reads forward and throws the bytes away, so a stream that ends inside them shows up as a
    // failure. A count of 0 succeeds at once.
    char buffer[16384];
    while (count > 0) {
        const qint64 got = device.read(buffer, qMin<qint64>(count, sizeof buffer));
        if (got <= 0)
            return false;
        count -= got;
    }
    return true;
}

// The next count bytes of a sequential device, read-only.
class SpanDevice : public QIODevice
{
public:
    // The base is borrowed: it has to stay open, and nobody else may read from it while this
    // device is in use.
    SpanDevice(QIODevice* base, qint64 length) : m_base(base), m_left(length) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_left <= 0)
            return 0;
        // Asks the base for m_left bytes at most, so the read-ahead of QIODevice's own buffer
        // cannot swallow the padding or the next header.
        const qint64 got = m_base->read(data, qMin(m_left, maxSize));
        if (got < 0)
            setErrorString(m_base->errorString());
        if (got > 0)
            m_left -= got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_base;
    qint64 m_left;
};

// A tar compressed with xz, read in one pass in the order of its headers:
// GNU long names, pax paths and ustar prefixes are followed; the end blocks
// or the end of a whole xz stream must be reached, so a cut-off stream fails.
bool unpackTar(const QString& archivePath, EntrySink& sink)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    const QString cut = QStringLiteral("fail to read %1: the tar stream is cut or damaged").arg(archiveName);
    KCompressionDevice device(archivePath, KCompressionDevice::Xz);
    if (!device.open(QIODevice::ReadOnly))
        return sink.failRead(QStringLiteral("fail to read %1: %2").arg(archiveName, device.errorString()));
    // The name from an 'L' or 'x' header, kept for the entry header that follows and cleared once
    // used, so that it cannot stick to a later entry.
    QByteArray longName;
    char header[512];
    for (;;) {
        const qint64 got = device.read(header, 512);
        // KArchive's own tar writer ends without the end blocks: a whole xz
        // stream ending at a header ends the archive too.
        if (got == 0 && device.atEnd())
            return true;
        if (got != 512)
            return sink.failRead(cut);
        // The first zero block is taken as the end; what follows it is not read.
        if (std::all_of(header, header + 512, [](char c) { return c == 0; }))
            return true;
        if (!tarHeaderValid(header))
            return sink.failRead(cut);
        // Counts headers, so a file with a long-name or pax header in front of it uses up two
        // entries of the cap.
        if (!sink.countEntries(archiveName))
            return false;
        const qint64 size = headerSize(header + 124);
        if (size < 0)
            return sink.failRead(cut);
        // Data fills whole blocks of 512 bytes: 700 bytes take (700 + 511) / 512 * 512 = 1024.
        const qint64 padded = (size + 511) / 512 * 512;
        const char type = header[156];
        if (type == 'L' || type == 'x') {
            // These headers are read into memory in one piece and are not charged to the budget,
            // so they have a limit of their own, 1 MB.
            if (size > 1024 * 1024)
                return sink.failRead(cut);
            QByteArray data(int(padded), Qt::Uninitialized);
            if (device.read(data.data(), padded) != padded)
                return sink.failRead(cut);
            if (type == 'L') {
                longName = headerText(data.constData(), int(size));
                continue;
            }
            // pax records: "<length> <key>=<value>\n"
            int pos = 0;
            // The length covers the whole record, its own digits, the space and the newline
            // included. In "17 path=lib/x.so\n" the space is at 2, so key and value are the 17 - 2
            // - 2 = 13 bytes from offset 3 on.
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
        QByteArray rawName = headerText(header, 100);
        // ustar splits a long path over two fields: prefix "usr/share" and name "x.txt" give
        // "usr/share/x.txt". A name from an 'L' or 'x' header replaces this result below.
        if (qstrncmp(header + 257, "ustar", 5) == 0 && header[345])
            rawName = headerText(header + 345, 155) + '/' + rawName;
        if (!longName.isEmpty()) {
            rawName = longName;
            longName.clear();
        }
        // '0' and, in old archives, NUL mark an ordinary file; '7' is handled the same way. Old
        // archives show a folder only by the slash at the end of its name, which the test for
        // folder takes in.
        const bool regular = type == '0' || type == '\0' || type == '7';
        const QString name = QFile::decodeName(rawName);
        const QStringList parts = entryParts(name);
        const bool folder = type == '5' || (regular && name.endsWith(QLatin1Char('/')));
        bool done = false;
        // A refused name does not stop the archive: the entry is logged and its data passed over
        // below.
        if (parts.isEmpty()) {
            // "./" is the archive's own top folder.
            if (!(folder && QDir::cleanPath(name) == QLatin1String(".")))
                qDebug().noquote() << "refused archive entry" << name;
        } else if (folder) {
            if (!sink.makeFolder(parts))
                return false;
        } else if (regular) {
            // Made ahead of the same test in writeFile, so that the message names the archive.
            if (!sink.withinBudget(size))
                return sink.refuse(QStringLiteral("archive %1 refused: %2").arg(archiveName, sink.capText()));
            SpanDevice data(&device, size);
            data.open(QIODevice::ReadOnly);
            if (!sink.writeFile(parts, &data, size))
                return false;
            done = true;
        } else {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
        }
        // After a successful writeFile exactly size bytes are gone and only the padding is left,
        // 324 bytes for a file of 700. Other entries still have all their blocks ahead. Skipping
        // the wrong amount would make the next read start inside data instead of at a header.
        if (!skipBytes(device, done ? padded - size : padded))
            return sink.failRead(cut);
    }
}

// KArchive's 7z reader: the directory tree it built, each folder's entries
// by name (the tree keeps no order of its own).
bool copyDirectory(const KArchiveDirectory* directory, const QStringList& base, EntrySink& sink,
                   const QString& archiveName)
{
    QStringList names = directory->entries();
    std::sort(names.begin(), names.end());
    for (const QString& entryName : qAsConst(names)) {
        const KArchiveEntry* entry = directory->entry(entryName);
        if (!entry)
            continue;
        if (!sink.countEntries(archiveName))
            return false;
        // base was checked on the way down, so only the entry's own name is split here; one with
        // separators in it can give several parts.
        const QStringList rel = entryParts(entryName);
        if (rel.isEmpty()) {
            qDebug().noquote() << "refused archive entry" << (base + QStringList{entryName}).join(QLatin1Char('/'));
            continue;
        }
        const QStringList parts = base + rel;
        // Comes before the folder test, so that a link is not descended into.
        if (!entry->symLinkTarget().isEmpty() || isSpecialMode(entry->permissions())) {
            qDebug() << "skipped link or special archive entry" << parts.join(QLatin1Char('/'));
            continue;
        }
        if (entry->isDirectory()) {
            // The folder is made before its contents are visited, so empty folders arrive on disk
            // as well.
            if (!sink.makeFolder(parts)
                || !copyDirectory(static_cast<const KArchiveDirectory*>(entry), parts, sink, archiveName))
                return false;
            continue;
        }
        if (!entry->isFile())
            continue;
        // createDevice makes a new device that the caller has to delete. The cast relies on the
        // isFile test above.
        std::unique_ptr<QIODevice> data(static_cast<const KArchiveFile*>(entry)->createDevice());
        if (!data || !data->isOpen())
            return sink.failRead(QStringLiteral("fail to read entry %1").arg(parts.join(QLatin1Char('/'))));
        // Sizes the archive records; the tree's own size is the truth for
        // its device.
        if (!sink.writeFile(parts, data.get(), static_cast<const KArchiveFile*>(entry)->size()))
            return false;
    }
    // Also false when the sink holds a failure that was noted without a false reaching this loop.
    return sink.error().kind == ExtractError::None;
}

// A window of another device, read-only.
class SliceDevice : public QIODevice
{
public:
    // The base is borrowed and has to stay open as long as this device is read.
    SliceDevice(QIODevice* base, qint64 start, qint64 length) : m_base(base), m_start(start), m_length(length) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 left = m_length - pos();
        if (left <= 0)
            return 0;
        // The base's position is shared with its other users, so it is set before each read. With
        // start 100, length 50 and pos() 20 this seeks to 120 and reads at most 30 bytes.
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
    // The bytes go through quint8 first: char may be signed, and 0xF0 would otherwise spread its
    // sign bits over the upper byte.
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

// Reads size bytes at offset, all or nothing.
bool readAt(QIODevice& file, qint64 offset, qint64 size, QByteArray& out)
{
    // Compares size with the room left after offset instead of adding the two, so numbers taken
    // from a damaged archive cannot overflow a sum.
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset || !file.seek(offset))
        return false;
    out = file.read(size);
    return out.size() == size;
}

// One record of the central directory, reduced to what unpacking needs. The sizes and the offset
// have 32 bits in the archive; qint64 keeps sums with them from wrapping.
struct ZipEntry
{
    QString name;
    bool folder = false;
    bool special = false;
    bool encrypted = false;
    quint16 method = 0;
    quint32 crc = 0;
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
    // why is set ahead of each group of checks and cleared at the very end, so a bare "return
    // false" already carries the fitting text.
    why = QStringLiteral("no zip directory");
    const qint64 fileSize = file.size();
    // The end record has 22 bytes plus a comment of up to 65535, so it has to start within this
    // tail. A file shorter than 22 bytes cannot be a zip.
    const qint64 tailSize = qMin<qint64>(fileSize, 22 + 0xFFFF);
    QByteArray tail;
    if (tailSize < 22 || !readAt(file, fileSize - tailSize, tailSize, tail))
        return false;
    int end = -1;
    // Searched from the back, because the signature may also turn up in earlier data. The comment
    // length has to fit into what follows, which rules out many chance matches inside a comment.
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
    // The ZIP64 locator is 20 bytes long and stands right before the end record. The all-ones
    // values tested below are the format's sign that the real number is in the ZIP64 record.
    const bool zip64Locator = endOffset >= 20 && readAt(file, endOffset - 20, 4, locator)
                              && le32(locator.constData()) == 0x07064B50u;
    if (zip64Locator || count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        why = QStringLiteral("ZIP64 archives are not read");
        return false;
    }
    // The number of this part, the part where the directory starts, and the entries in this part:
    // an archive in one file has 0, 0 and the full count.
    if (le16(eocd + 4) != 0 || le16(eocd + 6) != 0 || le16(eocd + 8) != count) {
        why = QStringLiteral("archives split over several parts are not read");
        return false;
    }
    why = QStringLiteral("damaged zip directory");
    // Both numbers are below 2^32 and held in 64 bits, so the sum cannot wrap. The directory has
    // to end before the end record starts.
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
        // 46 bytes is the fixed part of a record. Name, extra field and comment follow it in that
        // order, and the length test below has to pass before the name is read.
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
        // Qt may lack the CP866 codec; the name is then read as UTF-8 whatever the flag says.
        entry.name = (flags & 0x0800) || !cp866 ? QString::fromUtf8(rawName) : cp866->toUnicode(rawName);
        entry.encrypted = flags & 0x0001;
        const quint32 external = le32(record + 38);
        const quint8 host = quint8(madeBy >> 8);
        // The high byte of madeBy names the system that wrote the entry. For 3, Unix, the upper
        // half of the external attributes is the file mode: 0xA1FF0000 gives 0120777, a link. For
        // other systems mode stays 0, so the entry cannot count as special, and bit 0x10, the DOS
        // folder attribute, is looked at instead.
        const mode_t mode = host == 3 ? mode_t(external >> 16) : 0;
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'))
                       || (mode & S_IFMT) == S_IFDIR || (host != 3 && (external & 0x10));
        entry.special = isSpecialMode(mode);
        entries.append(entry);
        // Steps over the comment too, so pos lands on the next signature, and after the last
        // record exactly on total.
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


bool unpackZipEntry(QFile& file, const ZipEntry& entry, const QStringList& parts, EntrySink& sink)
{
    const QString name = parts.join(QLatin1Char('/'));
    QByteArray local;
    if (!readAt(file, entry.headerOffset, 30, local) || le32(local.constData()) != 0x04034B50u)
        return sink.failRead(QStringLiteral("fail to read entry %1: no local header").arg(name));
    // The local header has its own name and extra field, whose lengths may differ from those in
    // the directory. With a name of 8 bytes and an extra field of 28 the data starts 30 + 8 + 28 =
    // 66 bytes after the header. Sizes and CRC are taken from the directory, since a zip written
    // as a stream may leave them 0 here.
    const qint64 dataStart = entry.headerOffset + 30 + le16(local.constData() + 26) + le16(local.constData() + 28);
    if (dataStart > file.size() || entry.packedSize > file.size() - dataStart)
        return sink.failRead(QStringLiteral("fail to read entry %1: its data runs past the archive").arg(name));
    SliceDevice slice(&file, dataStart, entry.packedSize);
    slice.open(QIODevice::ReadOnly);
    // Declared after slice and so destroyed before it; the decompressor reads from slice as long
    // as it exists.
    std::unique_ptr<QIODevice> data;
    if (entry.method == 8) {
        // Zip stores bare deflate data without gzip's header, hence setSkipHeaders. The false
        // leaves slice, a local object, out of the decompressor's ownership.
        auto* inflate = new KCompressionDevice(&slice, false, KCompressionDevice::GZip);
        inflate->setSkipHeaders();
        data.reset(inflate);
        if (!data->open(QIODevice::ReadOnly))
            return sink.failRead(QStringLiteral("fail to read entry %1: %2").arg(name, data->errorString()));
    }
    QIODevice* source = data ? data.get() : &slice;
    // The slice bounds the packed bytes; the unpacked size and the CRC are checked in writeFile,
    // for stored entries as well.
    return sink.writeFile(parts, source, entry.size, &entry.crc);
}

// The entries in the order of the zip's central directory.
bool unpackZip(const QString& archivePath, EntrySink& sink)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    QFile file(archivePath);
    QList<ZipEntry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return sink.failRead(QStringLiteral("fail to read %1: %2").arg(archiveName, file.errorString()));
    QString why;
    if (!readZipDirectory(file, entries, why))
        return sink.failRead(QStringLiteral("fail to read %1: %2").arg(archiveName, why));
    // The number of entries is known up front here, so an archive over the cap is refused before
    // anything is written.
    if (!sink.countEntries(archiveName, entries.size()))
        return false;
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
            if (!sink.makeFolder(parts))
                return false;
            continue;
        }
        // Encryption and method are looked at only when the entry's turn comes, so earlier files
        // have already gone to the sink by then.
        if (entry.encrypted)
            return sink.failRead(QStringLiteral("fail to read %1: entry %2 is encrypted").arg(archiveName, entry.name));
        if (entry.method != 0 && entry.method != 8)
            return sink.failRead(QStringLiteral("fail to read %1: entry %2 is packed with method %3, not read")
                                     .arg(archiveName, entry.name)
                                     .arg(entry.method));
        if (!unpackZipEntry(file, entry, parts, sink))
            return false;
    }
    return true;
}

bool unpackSevenZip(const QString& archivePath, EntrySink& sink)
{
    // KArchive holds a 7z's whole unpacked data in memory: the declared
    // size is checked before it opens the archive.
    const QString name = QFileInfo(archivePath).fileName();
    qint64 declared = 0;
    QString why;
    if (!readSevenZipUnpackedSize(archivePath, declared, why))
        return sink.failRead(QStringLiteral("fail to read %1: %2").arg(name, why));
    // Checks the declared total without charging it; writeFile takes the real bytes off the same
    // budget later.
    if (!sink.withinBudget(declared))
        return sink.refuse(QStringLiteral("archive %1 refused: %2").arg(name, sink.capText()));
    K7Zip sevenZip(archivePath);
    if (!sevenZip.open(QIODevice::ReadOnly)) {
        const QString error = sevenZip.errorString();
        return sink.failRead(
            QStringLiteral("fail to read %1: %2").arg(name, error.isEmpty() ? QStringLiteral("not an archive") : error));
    }
    // The tree belongs to sevenZip, so the archive object has to live until copyDirectory has
    // returned.
    return copyDirectory(sevenZip.directory(), {}, sink, name);
}

// Any other file goes into the folder as it is.
bool copyIntoFolder(const QString& sourcePath, EntrySink& sink)
{
    const QFileInfo source(sourcePath);
    // fileName has no folder part, so the name does not go through entryParts.
    const QStringList parts{source.fileName()};
    QFile file(sourcePath);
    if (!source.isFile())
        return sink.failRead(QStringLiteral("fail to read %1: no such file").arg(sourcePath));
    if (!file.open(QIODevice::ReadOnly))
        return sink.failRead(QStringLiteral("fail to read %1: %2").arg(sourcePath, file.errorString()));
    // -1, as no size is recorded: the file is copied to its end, still within the byte budget. The
    // entry cap is not consulted on this path.
    return sink.writeFile(parts, &file, -1);
}

// Unpacks by the suffix into the sink.
bool unpackInto(const QString& archivePath, EntrySink& sink)
{
    // The suffix alone decides and the contents are not looked at: a zip under another name is
    // copied as a plain file.
    switch (archiveFormatOf(archivePath)) {
    case ArchiveFormat::TarXz:
        return unpackTar(archivePath, sink);
    case ArchiveFormat::Zip:
        return unpackZip(archivePath, sink);
    case ArchiveFormat::SevenZip:
        return unpackSevenZip(archivePath, sink);
    case ArchiveFormat::Plain:
        break;
    }
    return copyIntoFolder(archivePath, sink);
}

// A plain file that already is the folder's file of its name: replacing it
// would delete it.
bool copiesOntoItself(const QString& archivePath, const FolderWriter& target)
{
    // Canonical paths are compared, so the same file is also recognised through a link. A missing
    // target has an empty canonical path, which cannot equal that of an existing source.
    const QFileInfo source(archivePath);
    return archiveFormatOf(archivePath) == ArchiveFormat::Plain && source.exists()
           && source.canonicalFilePath() == QFileInfo(target.pathOf({source.fileName()})).canonicalFilePath();
}

ExtractError errorOf(const EntrySink& sink)
{
    ExtractError error = sink.error();
    // Gives a failure a kind and a text even if a reader returned false without noting a reason.
    if (error.kind == ExtractError::None) {
        error.kind = ExtractError::ReadFailed;
        error.text = QStringLiteral("unknown error");
    }
    return error;
}

// A temporary folder inside the target, with a writer of its own. An archive that fails half way
// leaves the target's files as they were, because nothing is moved before the unpacking has
// succeeded. It sits inside the target because rename cannot cross file systems. The destructor
// removes what is left of it.
struct Staging
{
    FolderWriter writer;
    QString path;

    bool open(FolderWriter& target)
    {
        // mkdtemp replaces the XXXXXX in place with a unique ending and creates the folder for its
        // owner alone, so it needs a buffer it can write to.
        QByteArray name = QFile::encodeName(target.root() + QStringLiteral("/.unpack-XXXXXX"));
        if (!::mkdtemp(name.data()))
            return target.failWrite(target.root(), systemError());
        path = QFile::decodeName(name);
        // The caller reads the reason from target, so the staging writer's error is copied over.
        return writer.open(path) || target.fail(writer.error().kind, writer.error().text, writer.error().path);
    }

    ~Staging() { remove(); }

    void remove()
    {
        // path is empty before open and after an earlier remove, so a repeated call does nothing.
        // The test matters: QDir with an empty path means the current folder.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
        path.clear();
    }

    // Moves every entry into the target, folders merged, files replacing.
    bool moveInto(FolderWriter& target, QString& why) { return move(writer.rootFd(), target.rootFd(), QString(), why); }

private:
    static bool move(int fromFd, int toFd, const QString& prefix, QString& why)
    {
        // closedir closes the descriptor that fdopendir was given, so it gets a duplicate; fromFd
        // is still needed for the moves below.
        const int listFd = ::fcntl(fromFd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            why = QStringLiteral("cannot list the unpacked files: %1").arg(systemError());
            return false;
        }
        // The names are collected before anything moves, because readdir gives no firm order or
        // completeness for a folder that changes while it is listed.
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
                // rename replaces a file in one step, so another program sees the old file or the
                // new one, not a partial one. It fails when a folder of that name is in the way.
                // Files moved before a failure stay in the target.
                if (::renameat(fromFd, name.constData(), toFd, name.constData()) != 0) {
                    why = QStringLiteral("failed to write %1: %2").arg(entry, systemError());
                    return false;
                }
                continue;
            }
            // EEXIST is also the answer when a file or a link has the name. The opens below, with
            // O_DIRECTORY and O_NOFOLLOW, tell those from a real folder, whose other contents are
            // kept.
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
            // Both folders stay open during the recursion, one pair of descriptors for each level.
            // The emptied source folder is left for remove.
            if (!move(from.get(), to.get(), entry + QLatin1Char('/'), why))
                return false;
        }
        return true;
    }
};


} // namespace

ArchiveFormat archiveFormatOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".tar.xz")))
        return ArchiveFormat::TarXz;
    if (path.endsWith(QLatin1String(".zip")))
        return ArchiveFormat::Zip;
    if (path.endsWith(QLatin1String(".7z")))
        return ArchiveFormat::SevenZip;
    return ArchiveFormat::Plain;
}

ArchiveLimits ArchiveLimits::withSettings(const QString& settingsFile) const
{
    ArchiveLimits limits = *this;
    const QSettings settings(settingsFile, QSettings::IniFormat);
    bool ok = false;
    const qint64 mb = settings.value(QStringLiteral("Archive/maxUnpackedMB")).toLongLong(&ok);
    // Below 2^40 the shift by 20 stays under 2^60 and cannot overflow: 512 becomes 536870912
    // bytes. 0 is accepted and turns the cap off; a missing, negative or unreadable value keeps
    // the one copied from this object.
    if (ok && mb >= 0 && mb < (qint64(1) << 40))
        limits.maxUnpackedBytes = mb << 20;
    const qint64 ratio = settings.value(QStringLiteral("Archive/maxRatio")).toLongLong(&ok);
    if (ok && ratio >= 0)
        limits.maxRatio = ratio;
    const qint64 entries = settings.value(QStringLiteral("Archive/maxEntries")).toLongLong(&ok);
    if (ok && entries >= 0)
        limits.maxEntries = entries;
    return limits;
}

bool extractToFolder(const QString& archivePath, const QString& folder, const ArchiveLimits& limits,
                     QStringList* written, ExtractError* error)
{
    FolderWriter writer;
    auto finish = [&](bool ok) {
        // error is filled on failure only and may be null.
        if (!ok && error)
            *error = errorOf(writer);
        return ok;
    };
    if (!writer.open(folder))
        return finish(false);
    // Nothing is copied in this case, yet the file is listed as written, since it is in the folder
    // under its name.
    if (copiesOntoItself(archivePath, writer)) {
        if (written)
            written->append(QFileInfo(archivePath).fileName());
        return finish(true);
    }
    // The ratio cap is worked out from the size of the archive file on disk.
    writer.setBudget(limits, QFileInfo(archivePath).size());
    writer.setEntryCap(limits.maxEntries);
    writer.setWritten(written);
    return finish(unpackInto(archivePath, writer));
}

bool readArchiveFiles(const QString& archivePath, QMap<QString, QByteArray>& files, const ArchiveLimits& limits,
                      ExtractError* error)
{
    MemorySink sink(files);
    sink.setBudget(limits, QFileInfo(archivePath).size());
    sink.setEntryCap(limits.maxEntries);
    // A plain file is an error here, while the functions that unpack to a folder copy it.
    const bool ok = archiveFormatOf(archivePath) != ArchiveFormat::Plain
                        ? unpackInto(archivePath, sink)
                        : sink.failRead(QStringLiteral("fail to read %1: not an archive")
                                            .arg(QFileInfo(archivePath).fileName()));
    if (!ok && error)
        *error = errorOf(sink);
    return ok;
}

bool unpackToFolder(const QString& archivePath, const QString& folder, const ArchiveLimits& limits, QString* error)
{
    FolderWriter target;
    Staging staging;
    // Has to be asked before target.open, which creates the folder where it is missing.
    const bool existed = QFileInfo(folder).isDir();
    auto finish = [&](bool ok, const QString& why) {
        // The staging folder goes first: it lies inside the target, and rmdir removes only an
        // empty folder. A folder that this call created thus disappears again after a failure,
        // unless files had already been moved into it.
        staging.remove();
        if (!ok && error)
            *error = why.isEmpty() ? QStringLiteral("unknown error") : why;
        if (!ok && !existed && !target.root().isEmpty())
            QDir().rmdir(target.root());
        return ok;
    };
    if (!target.open(folder))
        return finish(false, target.error().text);
    if (copiesOntoItself(archivePath, target))
        return finish(true, QString());

    if (!staging.open(target))
        return finish(false, target.error().text);
    // The caps belong on the staging writer, which does the unpacking; target only provides the
    // folder that the finished files are moved into.
    FolderWriter& writer = staging.writer;
    writer.setBudget(limits, QFileInfo(archivePath).size());
    writer.setEntryCap(limits.maxEntries);
    if (!unpackInto(archivePath, writer))
        return finish(false, writer.error().text);
    QString why;
    // The first point at which the target's existing files can change. A failure from here on may
    // leave some of the new files in place.
    if (!staging.moveInto(target, why))
        return finish(false, why);
    return finish(true, QString());
}
