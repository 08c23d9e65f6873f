#pragma once

#include "AbstractTransfer.h"

// Copies the file list between two folders of this machine in one step,
// started from the event loop; on upload it runs the hook scripts it copied.
class LocalTransfer : public AbstractTransfer
{
    Q_OBJECT

public:
    explicit LocalTransfer(QObject* parent = nullptr);

    bool upload(bool clean) override;
    bool download(bool replaceLocal) override;

    // Longest run of one hook script before it is killed.
    static constexpr int kHookTimeoutMs = 5 * 60 * 1000;
    void setHookTimeoutMs(int ms) { hookTimeoutMs = ms; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void schedule(bool upload);
    bool copyOne(const QString& from, const QString& to, const QString& name);

    int copyTimer = -1;
    bool uploading = false;
    int hookTimeoutMs = kHookTimeoutMs;
};
