#pragma once

#include "AbstractShell.h"

class TelnetWrapper;

// Shell over Telnet (port 23): logs in with the account, then sends one
// command per shell prompt and hands on what each printed.
class TelnetShell : public AbstractShell
{
    Q_OBJECT
public:
    explicit TelnetShell(QObject* parent = nullptr);
    ~TelnetShell() override;

    bool exec(QString command) override;
    bool connectToHost() override;
    bool disconnectFromHost() override;

    TelnetWrapper* wrapper() const { return telnet; }
    // How long a command may run before the sequence ends with 2 (60 s).
    void setCommandTimeout(int ms);

public slots:
    void connError();

private:
    // Ends the running command; later reports of the same command are ignored.
    void finishCommand(int code, const QString& output, const QString& error);

    TelnetWrapper* telnet = nullptr;
    bool running = false;
};
