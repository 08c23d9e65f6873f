#pragma once

#include "AbstractShell.h"

class LogContext;
class ZurerareService;

// Shell through the controller agent: each command is one agent task. The
// agent client connects per task, so there is no connection of our own.
class ZurerareShell : public AbstractShell
{
    Q_OBJECT
public:
    explicit ZurerareShell(QObject* parent = nullptr);
    ~ZurerareShell() override;

    bool exec(QString command) override;

    ZurerareService* agentService() const { return service; }

private:
    // Worker thread of the agent client: ends one command and, when the
    // sequence goes on, queues the next task from there.
    void onFinish(int code, const QString& output, const QString& error);

    ZurerareService* service = nullptr;
    LogContext* logContext = nullptr;
};
