// Arbitrary values of the settings key "password" through the opening of a
// sealed password, under a fixed private key. The first byte picks the form:
// 0 the rest as base64 behind "enc1:" (so the box itself is reached), 1 the
// rest as the stored text itself, 2 the rest as a password that must come
// back whole from its sealed form.

#include "PasswordProtection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folderName;

void removeKeyFolder()
{
    QDir(QString::fromLocal8Bit(folderName)).removeRecursively();
}

QString keyFolder()
{
    static const QString folder = [] {
        QByteArray name = QDir::tempPath().toLocal8Bit() + "/stored-password-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        const QString path = QString::fromLocal8Bit(name);
        QFile key(path + QStringLiteral("/key"));
        if (!key.open(QIODevice::WriteOnly) || key.write(QByteArray(32, '\x5a')) != 32)
            std::abort();
        key.close();
        ::chmod(QFile::encodeName(key.fileName()).constData(), 0600);
        folderName = name;
        std::atexit(removeKeyFolder);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    PasswordProtection protection(keyFolder());
    QString password;
    switch (data[0] % 3) {
    case 0: {
        const auto opened = protection.unprotect(QStringLiteral("enc1:") + QString::fromLatin1(rest.toBase64()), password);
        if (opened == PasswordProtection::Opened::Failed ? !password.isEmpty() : opened != PasswordProtection::Opened::Protected)
            __builtin_trap();
        break;
    }
    case 1: {
        const QString stored = QString::fromUtf8(rest);
        const auto opened = protection.unprotect(stored, password);
        if (opened == PasswordProtection::Opened::Failed && !password.isEmpty())
            __builtin_trap();
        if (opened == PasswordProtection::Opened::Clear && password != stored)
            __builtin_trap();
        break;
    }
    default: {
        const QString clear = QString::fromUtf8(rest);
        QString stored;
        if (!protection.protect(clear, stored) || !PasswordProtection::isProtected(stored))
            __builtin_trap();
        if (protection.unprotect(stored, password) != PasswordProtection::Opened::Protected || password != clear)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
