#pragma once

#include "AbstractTransfer.h"

#include <boost/shared_ptr.hpp>

class LogContext;
class ZurerareService;
class ZurerareLoggerPlugin;

// Transfer through the controller agent: the whole file list goes to the
// agent client as one task; the client's log lines become transfer signals.
class ZurerareTransfer : public AbstractTransfer
{
    Q_OBJECT

public:
    explicit ZurerareTransfer(QObject* parent = nullptr);
    ~ZurerareTransfer() override;

    bool upload(bool clean) override;
    bool download(bool replaceLocal) override;

    ZurerareService* agentService() const { return service; }
    LogContext* agentLogContext() const { return logContext; }

    // Called on the client's worker thread when a task ends.
    void onFinish(int code);

private:
    friend class ZurerareLoggerPlugin;
    bool queueTask(int command);

    ZurerareService* service = nullptr;
    LogContext* logContext = nullptr;
    boost::shared_ptr<ZurerareLoggerPlugin> plugin;
};
