/*
 * Sorts log lines by their text: a bracketed pair of numbers becomes a progress update, other
 * lines are passed on whole, filtered by level.
 */
#include "ZurerareLoggerPlugin.h"

#include "AbstractTransfer.h"

#include <QStringList>

ZurerareLoggerPlugin::ZurerareLoggerPlugin(AbstractTransfer* transfer)
    : transfer(transfer)
{
}

QString ZurerareLoggerPlugin::lineText(const QString& line)
{
    // Written lines are "time: prefix: text"; the time holds no ": ".
    const QLatin1String separator(": ");
    const int stamp = line.indexOf(separator);
    if (stamp < 0)
        return line;
    QString text = line.mid(stamp + separator.size());
    if (text.startsWith(QLatin1Char('[')))
        return text;
    // "12:00:01: agent1: [3/10]" loses its time above and its prefix here, giving "[3/10]".
    const int prefix = text.indexOf(separator);
    return prefix < 0 ? text : text.mid(prefix + separator.size());
}

void ZurerareLoggerPlugin::write(const std::string& line, int level, int)
{
    // Loaded once, so that a detach during this call cannot turn the pointer null between the
    // check and the emits.
    AbstractTransfer* const transfer = this->transfer.load();
    if (!transfer)
        return;
    const QString whole = QString::fromStdString(line);
    const QString text = lineText(whole);
    if (text.startsWith(QLatin1Char('['))) {
        // Without its brackets "[3/10]" splits into 3 and 10.
        const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char('/'));
        if (parts.size() >= 2) {
            emit transfer->updateProgress(parts.at(0).toInt(), parts.at(1).toInt());
            return;
        }
    }
    emit transfer->ftpRaw(whole, false);
    if (level <= 6)
        emit transfer->progress(whole, level <= 3);
}
