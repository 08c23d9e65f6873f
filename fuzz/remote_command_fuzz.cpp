// Arbitrary controller output through the device command set's result
// checks, and arbitrary base folders through the HOME substitution. A check
// answers with one of its own texts or the output unchanged (the clock with a
// date); a substituted folder reads back as one shell word equal to it.

#include "remote/RemoteCommand.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// Undoes the single-quoted form: '...' pieces and \' between them.
bool unquote(const QString& word, QString* value)
{
    value->clear();
    int at = 0;
    while (at < word.size()) {
        if (word.at(at) == QLatin1Char('\'')) {
            const int end = word.indexOf(QLatin1Char('\''), at + 1);
            if (end < 0)
                return false;
            *value += word.mid(at + 1, end - at - 1);
            at = end + 1;
        } else if (word.midRef(at, 2) == QLatin1String("\\'")) {
            *value += QLatin1Char('\'');
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static VelmarCommandContainer container;
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    for (int position = 0; position < container.count(); ++position) {
        const QString answer = container.commands(position).checkResult(text);
        const bool own = answer == QLatin1String("Yes, running") || answer == QLatin1String("No, stopped")
                         || answer == QLatin1String("Result ok.") || answer == QLatin1String("No crashes exists.")
                         || (position == 5 && date.match(answer).hasMatch());
        if (!own && answer != text)
            __builtin_trap();
    }

    const QString get = container.commands(10).substitute(QVariantMap{{QStringLiteral("HOME"), text}}, 0);
    if (!get.startsWith(QLatin1String("cat ")) || !get.endsWith(QLatin1String("/crash.log")))
        __builtin_trap();
    QString back;
    if (!unquote(get.mid(4, get.size() - 4 - 10), &back) || back != text)
        __builtin_trap();
    return 0;
}
