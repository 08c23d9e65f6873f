#include "AbstractShell.h"

#include <QDebug>

AbstractShell::AbstractShell(QObject* parent)
    : QObject(parent)
{
    // The completion callback always runs from the event loop of the shell's
    // thread, after whoever emitted done has returned.
    connect(this, &AbstractShell::done, this, &AbstractShell::internalDone, Qt::QueuedConnection);
}

AbstractShell::~AbstractShell() = default;

bool AbstractShell::exec(QString)
{
    return false;
}

bool AbstractShell::connectToHost()
{
    return false;
}

bool AbstractShell::disconnectFromHost()
{
    return false;
}

void AbstractShell::setConnectionParams(const QString& newHost, const QString& newUser, const QString& newPassword,
                                        int newTimeoutMs)
{
    if (newHost != host || newUser != user || newPassword != password)
        needConnect = true;
    host = newHost;
    user = newUser;
    password = newPassword;
    timeoutMs = newTimeoutMs;
}

void AbstractShell::setCommands(const QStringList& newCommands)
{
    commands = newCommands;
}

void AbstractShell::setDoneCallback(DoneCallback callback)
{
    doneCallback = std::move(callback);
}

bool AbstractShell::execNext()
{
    if (commands.isEmpty())
        return false;
    const QString command = commands.takeFirst();
    if (needConnect) {
        connectToHost();
        needConnect = false;
    }
    qDebug().noquote() << "exec" << command;
    return exec(command);
}

void AbstractShell::oneDone(int code, QString result, QString error)
{
    if (!result.isEmpty()) {
        if (!resultText.isEmpty())
            resultText += QStringLiteral("\r\n");
        resultText += result;
    }
    if (!error.isEmpty()) {
        if (!errorText.isEmpty())
            errorText += QStringLiteral("\r\n");
        errorText += error;
    }
    if (code == Done && !commands.isEmpty()) {
        execNext();
        return;
    }
    const QString finalResult = resultText;
    const QString finalError = errorText;
    resultText.clear();
    errorText.clear();
    emit done(code, finalResult, finalError);
}

void AbstractShell::internalDone(int code, QString result, QString error)
{
    // Close first: a callback that starts the next sequence must get a
    // connection of its own, not one closed right after it was opened.
    disconnectFromHost();
    needConnect = true;
    if (doneCallback)
        doneCallback(static_cast<FinishCode>(code), result, error);
}
