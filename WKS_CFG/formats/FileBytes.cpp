#include "FileBytes.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes on every path out.
struct Fd
{
    explicit Fd(int fd) : fd(fd) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    // False when the close reports a failure (a write not done).
    bool close()
    {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }

    int fd;
};

} // namespace

// One read of the size fstat gives (plus one byte, to see the end) into the
// buffer bytes already holds; more reads only for a file that grew or has
// no size, like those below /proc.
bool readFileBytes(const QString& path, QByteArray* bytes)
{
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    const bool regular = S_ISREG(info.st_mode);
    qint64 capacity = regular ? qint64(info.st_size) + 1 : 4096;
    qint64 have = 0;
    for (;;) {
        if (capacity >= INT_MAX)
            return false;
        bytes->resize(int(capacity));
        const ssize_t n = ::read(file.fd, bytes->data() + have, size_t(capacity - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        have += n;
        // A short read of a regular file is its end.
        if (n == 0 || (regular && have < capacity))
            break;
        if (have == capacity)
            capacity *= 2;
    }
    bytes->resize(int(have));
    return true;
}

bool saveFileBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    Fd file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.fd < 0)
        return false;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return file.close();
}

bool renameFileNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        == 0)
        return true;
    // File systems without it: QFile's rename, which never replaces either.
    return (errno == EINVAL || errno == ENOSYS) && QFile::rename(from, to);
}
