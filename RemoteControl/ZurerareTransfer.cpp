#include "ZurerareTransfer.h"

#include "LogContext.h"
#include "ZurerareLoggerPlugin.h"
#include "ZurerareService.h"

#include <boost/make_shared.hpp>

ZurerareTransfer::ZurerareTransfer(QObject* parent)
    : AbstractTransfer(parent)
{
    // Left unnamed: the client names its own context "agent<n>" below this one.
    logContext = new LogContext(&LogContext::defaultContext());
    plugin = boost::make_shared<ZurerareLoggerPlugin>(this);
    logContext->setPlugin(plugin);
    service = new ZurerareService(logContext);
    // Debug lines of this client only: a level set by the empty name of an
    // unnamed context would turn on debug output process-wide.
    LogContext* agentLog = service->logContext();
    agentLog->setPlugin(plugin);
    setLogLevelByName(7, agentLog->fullName());
    agentLog->lookupLevel();
    // The result comes on the client's worker thread; done and its completion
    // are emitted on this object's thread, in that order for every receiver.
    service->setFinishCallback([this](const ZurerareService::FinishResult& result) {
        const int code = result.code;
        QMetaObject::invokeMethod(this, [this, code] { onFinish(code); }, Qt::QueuedConnection);
    });
}

ZurerareTransfer::~ZurerareTransfer()
{
    // The client logs while it shuts down; those lines must not become
    // signals of a transfer that is going away.
    plugin->detach();
    delete service;
    delete logContext;
    plugin.reset();
}

bool ZurerareTransfer::upload(bool)
{
    return queueTask(ZurerareService::CommandSendFiles);
}

bool ZurerareTransfer::download(bool)
{
    return queueTask(ZurerareService::CommandGetFiles);
}

bool ZurerareTransfer::queueTask(int command)
{
    ZurerareService::Task task;
    task.command = command;
    for (const QString& name : qAsConst(files))
        task.files.push_back(name.toStdString());
    // The task carries the list; a later run starts from an empty one.
    files.clear();

    if (command == ZurerareService::CommandSendFiles)
        emit ftpRaw(QStringLiteral("Uploading files..."), true);
    else
        emit ftpRaw(QStringLiteral("Downloading file..."), true);
    emit updateProgress(0, 100);
    emit progress(QString(), false);
    emit setDirs(localDir, remoteDir);

    task.localDir = localDir.toStdString();
    task.remoteDir = remoteDir.toStdString();
    task.host = host.toStdString();
    service->pushTask(task);
    return true;
}

void ZurerareTransfer::onFinish(int code)
{
    if (code == Done)
        emit progress(QStringLiteral("Finished"), true);
    emit done(code);
}
