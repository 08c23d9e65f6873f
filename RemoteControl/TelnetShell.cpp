/*
 * Runs commands over Telnet by turning the wrapper's signals into one result per command.
 * connectToHost and exec set running; the first result, error or time-out then reaches
 * finishCommand, which clears it and reports through oneDone. Commands must be queued after
 * connectToHost, because connectSocket empties the wrapper's command list.
 */
#include "TelnetShell.h"

#include "TelnetWrapper.h"

#include <QDebug>

namespace {
constexpr int TelnetPort = 23;
}

TelnetShell::TelnetShell(QObject* parent)
    : AbstractShell(parent)
{
    telnet = new TelnetWrapper(this);
    connect(telnet, &TelnetWrapper::connError, this, &TelnetShell::connError);
    // A peer that closes while a command runs ends the sequence like a lost connection.
    connect(telnet, &TelnetWrapper::sockDisconnected, this, &TelnetShell::connError);
    connect(telnet, &TelnetWrapper::loginTimeout, this,
            [this] { finishCommand(ConnectionFailed, QString(), tr("No shell prompt after login")); });
    connect(telnet, &TelnetWrapper::commandTimeout, this,
            [this] { finishCommand(RemoteServerError, QString(), tr("No shell prompt after the command")); });
}

TelnetShell::~TelnetShell() = default;

void TelnetShell::setCommandTimeout(int ms)
{
    telnet->setCommandTimeout(ms);
}

bool TelnetShell::exec(QString command)
{
    auto* entry = new TelnetCommand;
    entry->data = command.toUtf8() + '\r';
    // 0: the prompt that ends this command also sends the next one queued.
    entry->resultHandler = [this](const QString& output) {
        finishCommand(Done, output, QString());
        return 0;
    };
    running = true;
    telnet->appendCommand(entry);
    return true;
}

bool TelnetShell::connectToHost()
{
    qDebug() << "TelnetWrapper::connectSocket" << host << TelnetPort << user;
    // A connection that fails at once ends the sequence too.
    running = true;
    telnet->setAccount(user, password);
    telnet->setLoginTimeout(timeoutMs);
    telnet->connectSocket(host, TelnetPort);
    return true;
}

bool TelnetShell::disconnectFromHost()
{
    // Cleared before the abort, so that the disconnect it causes is not reported as a failed
    // connection.
    running = false;
    telnet->abort();
    return true;
}

void TelnetShell::connError()
{
    finishCommand(ConnectionFailed, QString(), QString());
}

void TelnetShell::finishCommand(int code, const QString& output, const QString& error)
{
    if (!running)
        return;
    // Cleared before oneDone, so that an exec started from within that call keeps its own running
    // flag. A socket error followed by a disconnect is also reported just once.
    running = false;
    if (code != Done)
        telnet->stopTimers();
    oneDone(code, output, error);
}
