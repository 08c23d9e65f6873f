/*
 * Turns operator accounts into scrambled hexadecimal records of an ini file and back, and loads or
 * saves the whole list. Reading goes from the ini value to hex digits, to bytes, through the XOR
 * with byte 0, and then field by field with a moving position; writing walks the same fields in
 * the same order. Decoder and encoder both start that position at 1, so a change to the field
 * order must be made in both. Failures and cut texts come back as log lines for the caller to
 * show.
 */
#include "UsersFile.h"
#include "Windows1251.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

// Uses the same context that QT_TRANSLATE_NOOP gives the field names below, so tr(field) finds
// them when a message is built.
QString tr(const char* text)
{
    return QCoreApplication::translate("UsersTab", text);
}

const QString kUsersGroup = QStringLiteral("Users");
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Pairs form across skipped characters: "4 1-42" gives the bytes 41 and 42, while "ABC" gives AB
// and loses the C.
QByteArray hexBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    // -1 means that no first half is waiting; 0 would not do, as it is a valid digit.
    int high = -1;
    for (const QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out += char(high << 4 | digit);
            high = -1;
        }
    }
    return out;
}

// Reads a counted text at pos; pos moves past it even when the record ends
// first.
QString takeCountedText(const QByteArray& record, int& pos)
{
    // Without quint8 a length byte of C8 could read as -56 instead of 200 where char is signed.
    const int length = pos < record.size() ? quint8(record.at(pos)) : 0;
    ++pos;
    const QByteArray bytes = pos < record.size() ? record.mid(pos, length) : QByteArray();
    pos += length;
    return windows1251()->toUnicode(bytes);
}

// The text's bytes, cut on a code-point boundary when they exceed a length
// byte.
QByteArray countedBytes(const QString& text, bool& cut)
{
    QTextCodec* codec = windows1251();
    QByteArray bytes = codec->fromUnicode(text);
    if (bytes.size() <= kUserTextMaxBytes)
        return bytes;
    cut = true;
    QByteArray out;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is encoded as one piece, so the cut cannot fall between its halves.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QByteArray piece = codec->fromUnicode(text.mid(i, n));
        if (out.size() + piece.size() > kUserTextMaxBytes)
            break;
        out += piece;
        i += n;
    }
    return out;
}

void appendCountedText(QByteArray& record, int& pos, const QString& text, const char* field, int row,
                       QList<WksLogLine>& messages)
{
    bool cut = false;
    const QByteArray bytes = countedBytes(text, cut);
    if (cut)
        messages += {tr("User%1: the %2 is longer than 255 bytes and is cut").arg(row).arg(tr(field)), 3};
    record[pos++] = char(bytes.size());
    // Overwrites as many bytes as it inserts, so the record keeps its size and later positions
    // stay valid.
    record.replace(pos, bytes.size(), bytes);
    pos += bytes.size();
}

quint8 randomByte(QRandomGenerator& random)
{
    return quint8(random.bounded(256u));
}

// A value of the ini as its raw text: QSettings turns one holding a comma
// into a list.
QString valueText(const QVariant& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

bool userFlagSet(const QVariant& cell)
{
    return cell.toBool();
}

// Example: "050444" has key 05, so 04 becomes length 1 and 44 becomes 41, giving the login "A";
// the other texts are empty and the flags 0.
UserAccount decodeUserRecord(const QString& valueText)
{
    QByteArray record = hexBytes(valueText);
    if (!record.isEmpty()) {
        const char key = record.at(0);
        for (int i = 1; i < record.size(); ++i)
            record[i] = char(record.at(i) ^ key);
    }
    UserAccount account;
    int pos = 1;
    account.login = takeCountedText(record, pos);
    account.userName = takeCountedText(record, pos);
    account.password = takeCountedText(record, pos);
    for (int& flag : account.flags) {
        // Through qint8 a byte of FF reads as -1, not 255.
        flag = pos < record.size() ? int(qint8(record.at(pos))) : 0;
        ++pos;
    }
    return account;
}

QString encodeUserRecord(const UserAccount& account, int row, QList<WksLogLine>& messages,
                         QRandomGenerator* random)
{
    QRandomGenerator& generator = random ? *random : *QRandomGenerator::global();
    // The texts take at most 3 * 256 bytes, the flags 5 more.
    QByteArray record(kUserRecordSize + 3 * (kUserTextMaxBytes + 1), '\0');
    int pos = 1;
    appendCountedText(record, pos, account.login, QT_TRANSLATE_NOOP("UsersTab", "login"), row, messages);
    appendCountedText(record, pos, account.userName, QT_TRANSLATE_NOOP("UsersTab", "user name"), row, messages);
    appendCountedText(record, pos, account.password, QT_TRANSLATE_NOOP("UsersTab", "password"), row, messages);
    for (const int flag : account.flags)
        record[pos++] = flag != 0 ? 1 : 0;
    // Three empty texts end at position 9, so bytes 9 to 511 become filler. Three texts of 255
    // bytes end at 774, and the record then keeps that length without filler.
    record.truncate(qMax(pos, kUserRecordSize));
    for (int i = pos; i < record.size(); ++i)
        record[i] = char(randomByte(generator));
    // Drawn after the filler, so a seeded generator gives the same record as long as this order
    // stays.
    const char key = char(randomByte(generator));
    record[0] = key;
    for (int i = 1; i < record.size(); ++i)
        record[i] = char(record.at(i) ^ key);
    return QString::fromLatin1(record.toHex().toUpper());
}

UsersFileReadResult loadUsersFile(const QString& path)
{
    UsersFileReadResult result;
    QFile probe(path);
    // QSettings treats a missing file as an empty one without an error, so this has to be found
    // out beforehand.
    if (!probe.exists() || !probe.open(QIODevice::ReadOnly)) {
        result.messages += {tr("%1 is not readable").arg(path), 3};
        return result;
    }
    probe.close();
    QSettings settings(path, QSettings::IniFormat);
    // The codec has to be in place before the first access parses the file.
    settings.setIniCodec(windows1251());
    settings.beginGroup(kUsersGroup);
    // The file is parsed on first use, so the status is known only now.
    const QStringList keys = settings.childKeys();
    if (settings.status() == QSettings::AccessError) {
        result.messages += {tr("%1 is not readable").arg(path), 3};
        return result;
    }
    // QSettings still reads the well-formed lines, and drops the others on
    // the next save.
    if (settings.status() == QSettings::FormatError)
        result.messages += {tr("%1 has lines that are not ini lines; they are skipped and not saved again").arg(path), 4};
    for (const QString& key : keys)
        result.users += decodeUserRecord(valueText(settings.value(key)));
    result.ok = true;
    return result;
}

bool saveUsersFile(const QString& path, const QList<UserAccount>& users, QList<WksLogLine>& messages,
                   QRandomGenerator* random)
{
    // Owner-only before the first password is written; QSettings' atomic
    // write keeps the mode of the file it replaces.
    QFile file(path);
    // ReadWrite creates a missing file but does not truncate an existing one, so the other
    // sections are still there for QSettings to read.
    if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(kOwnerOnly)) {
        messages += {tr("%1 is not writable").arg(path), 3};
        return false;
    }
    file.close();

    QList<WksLogLine> recordMessages;
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec(windows1251());
        settings.beginGroup(kUsersGroup);
        // An empty key removes the whole current group. Without this, saving three users over five
        // would leave User3 and User4 behind.
        settings.remove(QString());
        for (int row = 0; row < users.size(); ++row)
            settings.setValue(QStringLiteral("User%1").arg(row), encodeUserRecord(users.at(row), row, recordMessages, random));
        settings.endGroup();
        // Writes now, so that status() below tells the outcome; the destructor would write too
        // late for the return value.
        settings.sync();
        messages += recordMessages;
        // A format error is the old file's; the write went through.
        if (settings.status() == QSettings::AccessError) {
            messages += {tr("%1 is not writable").arg(path), 3};
            return false;
        }
    }
    if (!QFile::setPermissions(path, kOwnerOnly)) {
        messages += {tr("%1 is not writable").arg(path), 3};
        return false;
    }
    return true;
}
