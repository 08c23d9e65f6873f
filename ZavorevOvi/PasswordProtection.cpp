/*
 * Seals a password with libsodium's secretbox under a random key kept in a file, and opens such
 * values again. Both directions get the key through loadKey, which starts the library, has an
 * absent key made when asked to, and then reads the file, so a key made a moment ago passes the
 * same checks as an old one. Failures come back as false or Failed with the reason in lastError,
 * which protect and unprotect clear on entry.
 */
#include "PasswordProtection.h"

#include "FileUtils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As an array, its sizeof counts the terminating zero: 6 for 5 characters, hence the minus 1 where
// unprotect cuts the prefix off.
const char protectedPrefix[] = "enc1:";
constexpr int keySize = crypto_secretbox_KEYBYTES;

// Wipes a buffer that held the key or the clear password when it goes.
class WipedBytes
{
public:
    explicit WipedBytes(int size) : bytes(size, '\0') {}
    // sodium_memzero is not optimised away, as a plain memset just before the release could be.
    ~WipedBytes() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    // No copies: QByteArray shares its buffer, so data() in the destructor would detach and wipe a
    // fresh copy while the real bytes stayed in memory.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
    QByteArray& array() { return bytes; }

private:
    QByteArray bytes;
};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

PasswordProtection::PasswordProtection(const QString& keyFolder) : folder(keyFolder) {}

QString PasswordProtection::defaultKeyFolder()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // XDG_CONFIG_HOME counts only as an absolute path.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Crateman");
}

QString PasswordProtection::keyPath() const
{
    return (folder.isEmpty() ? defaultKeyFolder() : folder) + QStringLiteral("/key");
}

bool PasswordProtection::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(protectedPrefix));
}

bool PasswordProtection::readKey(unsigned char* key)
{
    const QByteArray path = QFile::encodeName(keyPath());
    // O_NOFOLLOW refuses a symbolic link in the key's place, and O_NONBLOCK keeps the open from
    // hanging on a FIFO, which the file type test below then refuses.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        lastError = QStringLiteral("Cannot open the key file %1: %2").arg(keyPath(), systemError(errno));
        return false;
    }
    struct stat st {};
    bool good = false;
    // The tests ask the open descriptor and not the path, so they describe the very file that is
    // read, even if the path is replaced meanwhile. Any permission bit for group or others is
    // enough to refuse: 0640 leaves 040 after the mask. The size must match the key exactly, and
    // good is set only when every test has passed.
    if (::fstat(fd, &st) != 0)
        lastError = QStringLiteral("Cannot read the key file %1: %2").arg(keyPath(), systemError(errno));
    else if (!S_ISREG(st.st_mode))
        lastError = QStringLiteral("The key file %1 is not a plain file.").arg(keyPath());
    else if (st.st_uid != ::geteuid())
        lastError = QStringLiteral("The key file %1 belongs to another user.").arg(keyPath());
    else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        lastError = QStringLiteral("The key file %1 is open to other users.").arg(keyPath());
    else if (st.st_size != keySize || !readFully(fd, key, keySize))
        lastError = QStringLiteral("The key file %1 is damaged.").arg(keyPath());
    else
        good = true;
    ::close(fd);
    return good;
}

bool PasswordProtection::createKey()
{
    const QString keyFolder = QFileInfo(keyPath()).absolutePath();
    // Only the parents are made here, with default permissions; the key folder itself is made
    // below with 0700. The result is not needed, as a missing parent makes mkdir fail.
    QDir().mkpath(QFileInfo(keyFolder).absolutePath());
    if (::mkdir(QFile::encodeName(keyFolder).constData(), 0700) != 0 && errno != EEXIST) {
        lastError = QStringLiteral("Cannot create the key folder %1: %2").arg(keyFolder, systemError(errno));
        return false;
    }

    // The key is written whole under a private name and linked into place,
    // so a reader never sees a partial key and an existing key is never
    // replaced (a racing process may have made it first).
    QByteArray temp = QFile::encodeName(keyFolder + QStringLiteral("/.key-XXXXXX"));
    // mkostemp writes the chosen name back into temp, which the later link and unlink rely on. The
    // file lies in the key folder because a hard link cannot cross file systems.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        lastError = QStringLiteral("Cannot create the key file in %1: %2").arg(keyFolder, systemError(errno));
        return false;
    }
    WipedBytes key(keySize);
    randombytes_buf(key.data(), keySize);
    // fchmod sets the mode whatever the umask is, and fsync runs before the link so that the bytes
    // are stored before the final name exists.
    const bool written = ::fchmod(fd, 0600) == 0 && writeFully(fd, key.data(), keySize) && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may change errno before the message is built.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        lastError = QStringLiteral("Cannot write the key file in %1: %2").arg(keyFolder, systemError(writeErrno));
        return false;
    }
    const QByteArray path = QFile::encodeName(keyPath());
    const bool linked = ::link(temp.constData(), path.constData()) == 0;
    const int linkErrno = errno;
    ::unlink(temp.constData());
    // With EEXIST the key generated here is dropped, and readKey picks up the one already in
    // place.
    if (linked || linkErrno == EEXIST)
        return true;

    // File systems without hard links: create the key exclusively in place.
    const int direct = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (direct < 0) {
        if (errno == EEXIST)
            return true;
        lastError = QStringLiteral("Cannot create the key file %1: %2").arg(keyPath(), systemError(errno));
        return false;
    }
    const bool directWritten = ::fchmod(direct, 0600) == 0 && writeFully(direct, key.data(), keySize) && ::fsync(direct) == 0;
    ::close(direct);
    // A partial key must not stay: loadKey makes a key only when none exists, and readKey would
    // refuse this one for its size at each later call.
    if (!directWritten) {
        ::unlink(path.constData());
        lastError = QStringLiteral("Cannot write the key file %1.").arg(keyPath());
        return false;
    }
    return true;
}

bool PasswordProtection::loadKey(unsigned char* key, bool create)
{
    // sodium_init returns 1 when it has already run, so repeated calls are fine and only a
    // negative value is a failure.
    if (sodium_init() < 0) {
        lastError = QStringLiteral("The cryptography library does not start.");
        return false;
    }
    if (create) {
        // lstat also finds a dangling symbolic link, which therefore counts as present and is
        // refused by readKey.
        struct stat st {};
        const QByteArray path = QFile::encodeName(keyPath());
        // Only a missing key is made; one that is refused stays refused.
        if (::lstat(path.constData(), &st) != 0 && errno == ENOENT && !createKey())
            return false;
    }
    return readKey(key);
}

bool PasswordProtection::protect(const QString& password, QString& stored)
{
    stored.clear();
    lastError.clear();
    WipedBytes key(keySize);
    if (!loadKey(key.data(), true))
        return false;

    WipedBytes clear(0);
    // The array takes over the UTF-8 bytes, so the clear text is wiped on return.
    clear.array() = password.toUtf8();
    // Layout: 24 bytes of nonce, 16 of authentication tag, then as many bytes as the password.
    // Eight password bytes give 48, which is 64 base64 characters and 69 with the prefix.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + clear.array().size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call: secretbox loses its secrecy when one is reused under the same
    // key. The same password therefore seals to a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, clear.data(), size_t(clear.array().size()), nonce,
                          key.data());
    stored = QLatin1String(protectedPrefix) + QString::fromLatin1(sealed.toBase64());
    return true;
}

PasswordProtection::Opened PasswordProtection::unprotect(const QString& stored, QString& password)
{
    password.clear();
    lastError.clear();
    if (stored.isEmpty())
        return Opened::Empty;
    // Handed back as it is, without touching the key file; the caller learns from Clear that it
    // still has to be sealed.
    if (!isProtected(stored)) {
        password = stored;
        return Opened::Clear;
    }

    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof protectedPrefix) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const int minimum = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // 24 + 16 = 40 bytes is an empty password sealed. Anything shorter must stop here, or the
    // unsigned subtractions below would wrap around.
    if (!decoded || decoded.decoded.size() < minimum) {
        lastError = QStringLiteral("The stored password is damaged.");
        return Opened::Failed;
    }
    WipedBytes key(keySize);
    if (!loadKey(key.data(), false))
        return Opened::Failed;

    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const auto boxSize = size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    WipedBytes clear(int(boxSize - crypto_secretbox_MACBYTES));
    // The tag is checked before anything is decrypted, so another key or a single changed byte
    // ends here and password stays empty.
    if (crypto_secretbox_open_easy(clear.data(), box, boxSize, nonce, key.data()) != 0) {
        lastError = QStringLiteral("The stored password does not open with the key %1.").arg(keyPath());
        return Opened::Failed;
    }
    password = QString::fromUtf8(clear.array());
    return Opened::Protected;
}
