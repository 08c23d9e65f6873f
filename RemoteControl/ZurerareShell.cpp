#include "ZurerareShell.h"

#include "LogContext.h"
#include "ZurerareService.h"

ZurerareShell::ZurerareShell(QObject* parent)
    : AbstractShell(parent)
{
    logContext = new LogContext(&LogContext::defaultContext());
    service = new ZurerareService(logContext);
    // Debug lines by the client's own name ("agent<n>"): the level table entry
    // of an unnamed context would be the default context's, process-wide.
    LogContext* agentLog = service->logContext();
    setLogLevelByName(7, agentLog->fullName());
    agentLog->lookupLevel();
    service->setFinishCallback([this](const ZurerareService::FinishResult& result) {
        onFinish(result.code, QString::fromStdString(result.output), QString::fromStdString(result.error));
    });
}

ZurerareShell::~ZurerareShell()
{
    // The worker stops before the callback's target goes away.
    delete service;
    delete logContext;
}

bool ZurerareShell::exec(QString command)
{
    ZurerareService::Task task;
    task.command = ZurerareService::CommandShell;
    task.host = host.toStdString();
    task.commandLine = command.toStdString();
    service->pushTask(task);
    return true;
}

void ZurerareShell::onFinish(int code, const QString& output, const QString& error)
{
    oneDone(code, output, error);
}
