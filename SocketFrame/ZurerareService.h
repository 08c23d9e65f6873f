#pragma once

// Client of the agent that runs on every controller: a worker thread takes
// queued tasks (run a shell command, send files, get files) in order, sends one
// command frame per task over a framed-message connection to the agent's port
// and reports each task's result through a callback on the worker thread.

#include "CMutexRW.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class LogContext;
class QStringList;
class ZurerareFrame;
class MessageHandlerZurerare;

namespace Velmar {
struct SocketFrameSettings;
}

class ZurerareService
{
public:
    // TCP port of the agent on every controller.
    static constexpr std::uint16_t agentPort = 7765;
    static constexpr std::int64_t kDefaultReplyTimeoutMs = 120000;
    static constexpr std::int64_t kConnectTimeoutMs = 1000;

    enum Command {
        CommandNone = 0,
        CommandShell = 1,     // "SystemCommandOutput"
        CommandSendFiles = 2, // "SendFiles"
        CommandGetFiles = 3,  // "GetFiles"
    };

    struct Task
    {
        int command = CommandNone;
        std::string host;
        std::string commandLine;
        std::string workDir;
        std::vector<std::string> files; // names relative to both folders
        std::string localDir;           // workstation folder, ends with a separator
        std::string remoteDir;          // controller folder, ends with a separator
    };

    struct FinishResult
    {
        int code = 3; // 0 done, 1 connection failed or no reply, 2 agent error, 3 local error
        std::string output;
        std::string error;
    };

    using FinishCallback = std::function<void(const FinishResult &)>;

    // The handler settings of every agent connection: parts of 3000 bytes,
    // 1 ms pauses, every switch on.
    static Velmar::SocketFrameSettings connectionSettings();

    // Lines go to a context of their own named "agent<n>", a child of the given
    // context (the default context when null); see logContext().
    explicit ZurerareService(LogContext *parent = nullptr);
    ~ZurerareService();
    ZurerareService(const ZurerareService &) = delete;
    ZurerareService &operator=(const ZurerareService &) = delete;

    // Called on the worker thread once per task, in task order.
    void setFinishCallback(FinishCallback callback);
    // Appends a task to the queue; callable from any thread.
    void pushTask(const Task &task);
    std::size_t pendingTasks();

    // How long a sent command waits for its reply before the task ends with
    // code 1 and the connection is dropped. Takes effect for the next wait.
    void setReplyTimeoutMs(std::int64_t ms) { m_replyTimeoutMs = ms; }
    std::int64_t replyTimeoutMs() const { return m_replyTimeoutMs; }

    // Port used for every task; agentPort unless changed (benchmarks, tests).
    void setPort(std::uint16_t port) { m_port = port; }
    std::uint16_t port() const { return m_port; }

    // The service's own context ("agent<n>"): install plugins and levels here.
    LogContext *logContext() const { return m_log.get(); }

    // Label counter of command frames; the next command takes the following
    // value, skipping 0. Set only while no task runs (tests of the wrap).
    std::uint32_t sequence() const { return m_sequence; }
    void setSequence(std::uint32_t value) { m_sequence = value; }
    // Labels of the command frames sent so far, oldest first (last 64 kept).
    std::vector<std::uint32_t> sentLabels();
    // Connections made to agents so far.
    int connectionsMade();

    // Advances the label counter past its largest value to 1, never 0.
    static std::uint32_t nextSequence(std::uint32_t current);

private:
    friend class MessageHandlerZurerare;

    void processTask();
    FinishResult runTask(const Task &task);
    void setClient(const std::string &ip, std::uint16_t port);
    void dropConnection();
    int makeCMD(ZurerareFrame *frame);
    void onReply(const ZurerareFrame &frame);
    // The error text of the last reply.
    std::string replyMessage();

    std::unique_ptr<LogContext> m_log;
    std::unique_ptr<Velmar::SocketFrameSettings> m_settings;

    OstrelCore::CMutexRW m_taskLock;
    std::deque<Task> m_tasks;

    OstrelCore::CMutexRW m_replyLock;
    std::unique_ptr<ZurerareFrame> m_reply;
    int m_expectedCommand = CommandNone; // guarded by m_replyLock

    OstrelCore::CMutexRW m_callbackLock;
    FinishCallback m_finishCallback;

    std::vector<std::uint32_t> m_sentLabels; // guarded by m_replyLock
    int m_connections = 0;                   // guarded by m_replyLock

    std::unique_ptr<MessageHandlerZurerare> m_handler; // worker thread only
    std::string m_address;
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<std::int64_t> m_replyTimeoutMs{kDefaultReplyTimeoutMs};
    std::atomic<std::uint16_t> m_port{agentPort};
    std::atomic<bool> m_running{true};
    std::thread m_worker;
};

// Puts upload file names into install order: hooks before the payload
// ("_beforeInstall", "_beforeUpdate"), the payload, hooks after it
// ("_afterUpdate", "_afterInstall"), then the marker "need_update" and the
// "state" file last. A name goes to the marker or state group only when its
// part before the first "." is exactly need_update or state. Stable in each group.
void orderUploadFiles(std::vector<std::string> &names);
void orderUploadFiles(QStringList &names);

struct InstallHookResult
{
    bool ok = true;   // false: a hook could not start, failed or ran too long
    int hooksRun = 0; // number of runs started
    std::string error; // names the file on failure
};

// Runs the file as a program (no shell, no arguments) with the folder as its
// working folder, once for each of "_beforeUpdate", "_afterUpdate",
// "_beforeInstall", "_afterInstall" its name contains, after making it
// executable. A run over the limit is killed. A name with none of the four
// texts runs nothing and is ok.
InstallHookResult runInstallHook(const std::string &directory, const std::string &fileName,
                                 int timeoutMs = 5 * 60 * 1000);
