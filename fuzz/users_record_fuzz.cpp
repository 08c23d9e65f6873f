// Decodes arbitrary text as a value of "users.ini", encodes the account
// again and decodes that: the texts (as the code page holds them) and the
// set flags must come back, the value be 512 bytes or more of upper-case
// hexadecimal, and nothing be cut.
#include "UsersFile.h"

#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// What a text decoded from the code page reads as once written again.
QString storedForm(QString text)
{
    return text.replace(QChar(0xFFFD), QLatin1Char('?'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const UserAccount first = decodeUserRecord(value);

    QRandomGenerator generator{quint32(size)};
    QList<WksLogLine> messages;
    const QString hex = encodeUserRecord(first, 0, messages, &generator);
    if (!messages.isEmpty() || hex.size() < 2 * kUserRecordSize || hex.size() % 2 != 0)
        abort();
    for (const QChar c : hex) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            abort();
    }
    const UserAccount second = decodeUserRecord(hex);
    if (second.login != storedForm(first.login) || second.userName != storedForm(first.userName)
        || second.password != storedForm(first.password))
        abort();
    for (size_t i = 0; i < first.flags.size(); ++i) {
        if (second.flags[i] != (first.flags[i] != 0 ? 1 : 0))
            abort();
    }
    return 0;
}
