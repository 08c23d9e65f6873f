#pragma once

#include "WksLogLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

class QRandomGenerator;
class QVariant;

// "users.ini" of the operator workstation: section "Users", one key
// "User<row>" per account, each value the upper-case hexadecimal text of a
// scrambled record: key byte K, then the login, the user name and the
// password as a length byte and Windows-1251 bytes each, five right flags,
// random filler up to 512 bytes. Every byte after K is XORed with K. This is
// obfuscation, not protection (K travels in the record); the file is kept
// at mode 0600 and no password is ever put into a message.

struct UserAccount
{
    QString login;
    QString userName;
    QString password;
    // isAnonimus, isViewer, isControl, isConfig, isAdmin. Read: the byte as a
    // signed value. Written: 1 for any non-zero value, else 0.
    std::array<int, 5> flags{};

    bool operator==(const UserAccount& o) const
    {
        return login == o.login && userName == o.userName && password == o.password && flags == o.flags;
    }
};

constexpr int kUserRecordSize = 512;
// Each text has one length byte.
constexpr int kUserTextMaxBytes = 255;

// The table's rule for a flag cell: set when it holds a non-zero number or
// a text other than "", "0" and "false" (any letter case).
bool userFlagSet(const QVariant& cell);

// The record of one value: hexadecimal digits in pairs from the start,
// anything else skipped, a lone last digit dropped; then unscrambled.
// Reading past the end of a short record gives zero bytes, and a text the
// record ends in holds the bytes that are there.
UserAccount decodeUserRecord(const QString& valueText);

// The record as its hexadecimal text. A text over 255 bytes is cut at 255
// bytes on a character boundary, with a severity-3 message naming the key
// "User<row>" and the field (never the text). random: K and the filler;
// null for QRandomGenerator::global().
QString encodeUserRecord(const UserAccount& account, int row, QList<WksLogLine>& messages,
                         QRandomGenerator* random = nullptr);

struct UsersFileReadResult
{
    // False when the file is missing or unreadable; the table then stays.
    bool ok = false;
    // In the ini's key order (alphabetical: "User10" before "User2").
    QList<UserAccount> users;
    QList<WksLogLine> messages;
};

// The tab's load; "%1 is not readable" (severity 3) when the file is
// missing or cannot be read.
UsersFileReadResult loadUsersFile(const QString& path);

// The tab's save: every key of "Users" replaced by "User0".."User<n-1>",
// other sections kept; the file made or kept at mode 0600 before anything is
// written. "%1 is not writable" (severity 3) and false on failure.
bool saveUsersFile(const QString& path, const QList<UserAccount>& users, QList<WksLogLine>& messages,
                   QRandomGenerator* random = nullptr);
