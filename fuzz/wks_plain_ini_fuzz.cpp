// Differential: arbitrary bytes as a client ini file, read by the plain ini
// reader and by QSettings (IniFormat, Windows-1251). Where the plain reader
// takes the file, every group's keys and values must be QSettings' own.
// Bytes it declines are tried again with the bytes no plain line holds
// turned into letters, so most inputs reach the comparison.
#include "PlainIniGroups.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Bytes no plain line holds (controls, spaces, quotes, escapes, comment
// and list signs) become letters; line ends, brackets and "=" stay.
QByteArray plainBytes(QByteArray bytes)
{
    for (char& c : bytes) {
        const uchar b = uchar(c);
        if (b == '\n' || b == '\r' || b == '[' || b == ']' || b == '=' || b >= 0x80)
            continue;
        if (b <= 0x20 || b == 0x7F || QByteArray("\"'\\,;#%@").contains(c))
            c = char('a' + b % 26);
    }
    return bytes;
}

// Inputs the readers were compared on, told at exit.
struct Compared
{
    ~Compared() { std::fprintf(stderr, "plain reads compared with QSettings: %lu\n", count); }
    unsigned long count = 0;
};
Compared compared;

// Compares the readers on the bytes where the plain reader takes them.
void compare(const QByteArray& bytes, const QStringList& groups, const QTemporaryDir& dir, unsigned& serial)
{
    QVector<QVector<IniEntry>> plain;
    if (!readPlainIniGroups(bytes, groups, &plain))
        return;
    if (plain.size() != groups.size())
        abort();
    ++compared.count;

    // A new name each time: QSettings keeps read files by path.
    const QString path = dir.filePath(QStringLiteral("c%1.ini").arg(serial++));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(bytes);
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("Windows-1251");
        for (int g = 0; g < groups.size(); ++g) {
            if (settingsGroupEntries(settings, groups.at(g)) != plain.at(g)) {
                std::fprintf(stderr, "group %s differs from QSettings\n", qPrintable(groups.at(g)));
                abort();
            }
        }
    }
    QFile::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wks_plain_ini_fuzz-XXXXXX"));
    static unsigned serial = 0;
    static const QStringList groups{QStringLiteral("TS"), QStringLiteral("TI"), QStringLiteral("main"),
                                    QStringLiteral("ts")};

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    compare(bytes, groups, dir, serial);
    const QByteArray plain = plainBytes(bytes);
    if (plain != bytes)
        compare(plain, groups, dir, serial);
    return 0;
}
