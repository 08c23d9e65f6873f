/*
 * Builds the fixed set of shell commands the device console offers and turns their raw output into
 * short answers. An entry picks its text for an init system, names the $NAME placeholders in it
 * and substitutes values; once the command has run, its check reads the output. The container
 * fills its list in the constructor, where the order of the append calls sets the positions
 * callers use.
 */
#include "remote/RemoteCommand.h"

#include <QDateTime>
#include <QRegularExpression>

#include <optional>
#include <utility>

RemoteCommand::RemoteCommand(const QString& command, const QString& title)
    : title(title)
    , command(command)
{
}

RemoteCommand& RemoteCommand::setResultCheck(ResultCheck check)
{
    resultCheck = std::move(check);
    return *this;
}

QString RemoteCommand::commandFor(int initSystem) const
{
    // An init system with no entry in variants falls back to the default text: stop has entries 3
    // and 4, so kind 1 gets the killall line.
    return variants.value(initSystem, command);
}

QStringList RemoteCommand::placeholders(int initSystem) const
{
    // Names come out in text order, without the dollar sign and with repeats kept. The View logs
    // text for kind 4 yields SINCE, UNTIL, COUNT.
    static const QRegularExpression name(QStringLiteral("\\$\\w+"));
    const QString text = commandFor(initSystem);
    QStringList names;
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = name.match(text, from);
        if (!match.hasMatch())
            break;
        names.append(match.captured().mid(1));
        from = match.capturedStart() + 1;
    }
    return names;
}

QString RemoteCommand::shellQuoted(const QString& value)
{
    QString quoted = value;
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString RemoteCommand::substitute(const QVariantMap& values, int initSystem) const
{
    QString text = commandFor(initSystem);
    // Later keys also act on values already put in: CUSTOM sorts before HOME, so $HOME typed in
    // the custom line is replaced too, while $COUNT there stays, as COUNT has had its turn.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString value = it.key() == QLatin1String("HOME") ? shellQuoted(it.value().toString())
                                                                 : it.value().toString();
        text.replace(QLatin1Char('$') + it.key(), value, Qt::CaseSensitive);
    }
    return text;
}

QString RemoteCommand::checkResult(const QString& output) const
{
    return resultCheck ? resultCheck(output) : output;
}

namespace {

// The last non-empty line, trimmed; none when the output has no such line.
std::optional<QString> lastLine(const QString& output)
{
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.last().trimmed();
}

} // namespace

VelmarCommandContainer::VelmarCommandContainer(QObject* parent)
    : QObject(parent)
{
    // Answers are translated once, here.
    const QString running = tr("Yes, running");
    const QString stopped = tr("No, stopped");
    const QString resultOk = tr("Result ok.");
    const QString noCrashes = tr("No crashes exists.");

    const auto runningCount = [running, stopped](const QString& output) {
        const std::optional<QString> line = lastLine(output);
        if (!line)
            return output;
        const qlonglong count = line->toLongLong(nullptr, 10);
        if (count > 0)
            return running;
        return count == 0 ? stopped : output;
    };
    // The commands print 1 through && echo, so a last line of 1 shows that the part before it
    // succeeded; other output is returned as it came.
    const auto doneMarker = [resultOk](const QString& output) {
        const std::optional<QString> line = lastLine(output);
        return line && *line == QLatin1String("1") ? resultOk : output;
    };
    const auto clock = [](const QString& output) {
        const std::optional<QString> line = lastLine(output);
        if (!line)
            return output;
        const int seconds = line->toInt(nullptr, 10);
        // Text that is not a number parses as 0 and is therefore returned raw.
        if (seconds <= 1)
            return output;
        // Widened before the multiplication: 1700000000 seconds times 1000 does not fit an int.
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    };
    const auto crashLog = [noCrashes](const QString& output) { return output.isEmpty() ? noCrashes : output; };

    // The second grep drops the line of the first grep from the process list and counts the rest,
    // giving the single number runningCount reads. Entries from here on must follow the order of
    // the Position enum.
    list.append(RemoteCommand(QStringLiteral("ps -ef | grep scadaserver | grep -v grep -c"), tr("Check Velmar run"))
                    .setResultCheck(runningCount));

    RemoteCommand logs(QStringLiteral("echo 'Supported only SystemD machines';"), tr("View logs"));
    logs.variants[4] = QStringLiteral(
        "journalctl _COMM=scadaserver  -p warning --since=\"$SINCE\" --until=\"$UNTIL\" | tail -n $COUNT");
    list.append(logs);

    // Kept as the controllers expect them: a hard kill, and a reboot as the
    // start on the init systems without a service script.
    RemoteCommand stop(QStringLiteral("killall -9 scadaserver && echo '1' "), tr("Stop Velmar"));
    stop.variants[3] = QStringLiteral("/etc/init.d/SCADAServer stop && echo '1'");
    stop.variants[4] = QStringLiteral("service scada stop && echo '1'");
    list.append(stop.setResultCheck(doneMarker));

    RemoteCommand start(QStringLiteral("reboot && echo '1'"), tr("Start Velmar"));
    start.variants[3] = QStringLiteral("/etc/init.d/SCADAServer start && echo '1'");
    start.variants[4] = QStringLiteral("service scada start && echo '1' ");
    list.append(start.setResultCheck(doneMarker));

    list.append(RemoteCommand(QStringLiteral("reboot && echo '1'  "), tr("Restart device")).setResultCheck(doneMarker));
    list.append(RemoteCommand(QStringLiteral("date +%s"), tr("Get system time")).setResultCheck(clock));
    list.append(RemoteCommand(QStringLiteral("date +%s -s @$STAMP"), tr("Set system time")));
    list.append(RemoteCommand(QStringLiteral("$CUSTOM"), tr("Custom")));
    // No shell text: the console hands these two positions to the file transfer.
    list.append(RemoteCommand(QString(), tr("Download file")));
    list.append(RemoteCommand(QString(), tr("Upload file")));
    list.append(RemoteCommand(QStringLiteral("cat $HOME/crash.log"), tr("Get fatal logs")).setResultCheck(crashLog));
    list.append(RemoteCommand(QStringLiteral("rm $HOME/crash.log && echo '1'"), tr("Clear fatal logs"))
                    .setResultCheck(doneMarker));
}

RemoteCommand VelmarCommandContainer::commands(int position) const
{
    return position >= 0 && position < list.size() ? list.at(position) : RemoteCommand();
}
