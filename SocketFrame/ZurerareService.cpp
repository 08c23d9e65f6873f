/*
 * Works through a queue of tasks on one worker thread, keeping at most one agent connection. A
 * task goes from pushTask through processTask to runTask, which builds the frame, has setClient
 * make or reuse the connection and makeCMD send the frame and wait. The reply comes back through
 * the handler to onReply, which stores it in m_reply for makeCMD to find. Three locks guard the
 * queue, the reply state and the callback, while the handler stays with the worker until that
 * thread is joined. The upload ordering and the hook runner at the end do not use the service.
 */
#include "ZurerareService.h"

#include "AbstractChannel.h"
#include "FileUtils.h"
#include "LogContext.h"
#include "SocketFrameHandlerTemplate.h"
#include "SocketFrameSettings.h"
#include "ZurerareFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

// Connection to one agent, cycled by the service's worker thread.
class MessageHandlerZurerare : public Velmar::SocketFrameHandlerTemplate<ZurerareFrame>
{
public:
    // The service is not owned here; it holds this handler in m_handler and outlives it.
    MessageHandlerZurerare(ZurerareService *service, Velmar::SocketFrameSettings *settings)
        : Velmar::SocketFrameHandlerTemplate<ZurerareFrame>(settings)
        , m_service(service)
    {
    }

    bool onMessage(ZurerareFrame &received, ZurerareFrame &) override
    {
        // onReply copies the frame if it wants it, so nothing refers to received after this call.
        m_service->onReply(received);
        return false;
    }

    // Goes through the idle timeout check; makeCMD takes false as a lost connection and ends the
    // command.
    bool connectedNow() { return checkIdleTimeout(); }

    // Set when the connection was lost or could not be made; cleared by the caller.
    bool lost = false;
    int connections = 0;

private:
    ZurerareService *m_service;
};

namespace {

// Shared by all services of the process and atomic, so services built on different threads still
// get different numbers, starting with "agent1".
std::atomic<int> g_agentCounter{0};

void pause1ms()
{
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
}

// A reply's file name is stored under the task's folder: it must name a file
// right there.
bool safeReplyName(const std::string &name)
{
    // An empty name and "." would name the folder itself, ".." the one above it.
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 3 keeps the zero byte in the set; without it the text would end after
    // the backslash. "a/b" is refused, "a.b" passes.
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    return !QDir::isAbsolutePath(QString::fromStdString(name));
}

// A frame carrying the task's files: both folders and one entry per name,
// without content.
std::unique_ptr<ZurerareFrame> fileFrame(std::uint8_t command, const ZurerareService::Task &task)
{
    std::unique_ptr<ZurerareFrame> frame(new ZurerareFrame());
    frame->command = command;
    frame->remoteDir = task.remoteDir;
    frame->localDir = task.localDir;
    // Entries keep the order of the task's names. Contents stay empty for a get request; runTask
    // fills them for a send.
    for (const std::string &name : task.files) {
        ZurerareFrame::FileEntry entry;
        entry.name = name;
        frame->files.push_back(std::move(entry));
    }
    return frame;
}

bool storeFile(const std::string &path, const std::vector<char> &content)
{
    if (!content.empty())
        return writeWholeFile(path, content, false);
    // writeWholeFile refuses empty data; an empty file is still a file.
    std::ofstream out(nativePath(path), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

} // namespace

ZurerareService::ZurerareService(LogContext *parent)
    : m_settings(new Velmar::SocketFrameSettings(connectionSettings()))
    , m_reply(new ZurerareFrame())
{
    // Incremented before use, so the first service gets 1.
    const int n = ++g_agentCounter;
    m_log.reset(new LogContext(parent ? parent : &LogContext::defaultContext(), "agent" + std::to_string(n)));
    m_log->lookupLevel();

    m_taskLock.Init();
    m_replyLock.Init();
    m_callbackLock.Init();
    // NO in the stored reply stands for "nothing received yet", which is what makeCMD polls for.
    m_reply->command = ZurerareFrame::NO;

    // Started last: processTask uses the locks, the log and the reply slot as soon as it runs.
    m_worker = std::thread([this] { processTask(); });
}

Velmar::SocketFrameSettings ZurerareService::connectionSettings()
{
    // The constructor keeps the result in m_settings, which setClient passes to each handler it
    // makes.
    Velmar::SocketFrameSettings settings;
    settings.partSize = 3000;
    settings.readWhileFull = true;
    settings.handlerPause = Velmar::usecSpan(1000);
    settings.servicePause = Velmar::usecSpan(1000);
    settings.ackTimeoutMs = 10000;
    settings.ackEnabled = true;
    settings.lineTestEnabled = true;
    settings.splitLarge = true;
    settings.helloEnabled = true;
    settings.typedMessages = true;
    return settings;
}

ZurerareService::~ZurerareService()
{
    // The flag must fall before the join, or the worker would not leave its loops. Tasks still
    // queued are dropped without a callback. Must not be called from the finish callback, because
    // a thread cannot join itself.
    m_running = false;
    if (m_worker.joinable())
        m_worker.join();
    m_handler.reset();
}

void ZurerareService::setFinishCallback(FinishCallback callback)
{
    // The worker copies the callback before calling it, so the old one may still be running, or
    // about to run, when this returns.
    m_callbackLock.RWLock();
    m_finishCallback = std::move(callback);
    m_callbackLock.UnLockWR();
}

void ZurerareService::pushTask(const Task &task)
{
    // An idle worker looks at the queue about once a millisecond, so no wake-up is needed.
    m_taskLock.RWLock();
    m_tasks.push_back(task);
    m_taskLock.UnLockWR();
}

std::size_t ZurerareService::pendingTasks()
{
    // The running task is already off the queue: after three pushes with the first one running,
    // this gives 2.
    m_taskLock.RDLock();
    const std::size_t n = m_tasks.size();
    m_taskLock.UnLockRD();
    return n;
}

std::vector<std::uint32_t> ZurerareService::sentLabels()
{
    // A copy is returned, because the worker goes on changing the list.
    m_replyLock.RDLock();
    std::vector<std::uint32_t> labels = m_sentLabels;
    m_replyLock.UnLockRD();
    return labels;
}

int ZurerareService::connectionsMade()
{
    m_replyLock.RDLock();
    const int n = m_connections;
    m_replyLock.UnLockRD();
    return n;
}

std::uint32_t ZurerareService::nextSequence(std::uint32_t current)
{
    // 7 gives 8 and 4294967295 gives 1, where plain addition would wrap to 0.
    return current == std::numeric_limits<std::uint32_t>::max() ? 1u : current + 1u;
}

void ZurerareService::processTask()
{
    while (m_running) {
        // The write lock covers both the empty test and the removal below.
        m_taskLock.RWLock();
        if (m_tasks.empty()) {
            m_taskLock.UnLockWR();
            pause1ms();
            continue;
        }
        // Copied out and the lock released before the run, so pushTask is not held up while a
        // command takes minutes.
        const Task task = m_tasks.front();
        m_tasks.pop_front();
        m_taskLock.UnLockWR();

        const FinishResult result = runTask(task);
        if (!m_running)
            break; // the owner is going away; nobody waits for this result

        m_callbackLock.RDLock();
        // Called from a copy with the lock released, so the callback may itself call
        // setFinishCallback.
        const FinishCallback callback = m_finishCallback;
        m_callbackLock.UnLockRD();
        if (callback)
            callback(result);
    }
    // Done here because the handler is used on this thread; the destructor destroys it after the
    // join.
    if (m_handler && m_handler->channel())
        m_handler->channel()->disconnect();
}

ZurerareService::FinishResult ZurerareService::runTask(const Task &task)
{
    FinishResult result;
    // Stays 3 for a command that none of the cases below handles, such as CommandNone.
    result.code = 3;

    switch (task.command) {
    case CommandShell: {
        setClient(task.host, m_port);
        auto *frame = new ZurerareFrame();
        frame->command = ZurerareFrame::SystemCommandOutput;
        frame->commandLine = task.commandLine;
        frame->workDir = task.workDir;
        // makeCMD takes over the frame whatever it returns, so it must not be used after this
        // call.
        result.code = makeCMD(frame);
        // Codes 0 and 2 both mean that a reply came. After 1 the texts in m_reply may still belong
        // to an earlier task, so they are not read.
        if (result.code == 0 || result.code == 2) {
            m_replyLock.RDLock();
            if (m_reply->success == 1) {
                result.output = m_reply->commandOutput;
                result.error = m_reply->commandError;
            } else {
                result.error = m_reply->message;
            }
            m_replyLock.UnLockRD();
        }
        break;
    }
    case CommandGetFiles: {
        setClient(task.host, m_port);
        result.code = makeCMD(fileFrame(ZurerareFrame::GetFiles, task).release());
        if (result.code == 2)
            result.error = replyMessage();
        // With code 1 the error text stays empty, as there is no reply to take it from.
        if (result.code != 0)
            break;

        m_replyLock.RDLock();
        // Copied so that the disk writes below run without holding the reply lock.
        const std::vector<ZurerareFrame::FileEntry> files = m_reply->files;
        m_replyLock.UnLockRD();
        // All names are checked before the first write, so one refused name leaves the folder
        // untouched.
        for (const auto &file : files) {
            if (!safeReplyName(file.name)) {
                LogLine(m_log.get(), 3) << "refused file name in reply: \"" << file.name << "\"";
                result.code = 3;
                result.error = "Refused file name in reply: \"" + file.name + "\"";
                return result;
            }
        }
        // Stored under the task's folder, whatever folder the reply names.
        for (const auto &file : files) {
            const std::string path = task.localDir + file.name;
            if (!storeFile(path, file.content)) {
                LogLine(m_log.get(), 3) << "failed to write file " << path;
                result.code = 3;
                result.error = "Failed to write file " + path;
                // Leaves the file loop; files stored before this one stay on disk.
                break;
            }
            LogLine(m_log.get(), 7) << "Created file " << path;
        }
        break;
    }
    case CommandSendFiles: {
        // Files are read before anything goes out: a missing one sends nothing.
        std::unique_ptr<ZurerareFrame> frame = fileFrame(ZurerareFrame::SendFiles, task);
        // The contents of all files are held in memory together, since they travel in one frame.
        for (ZurerareFrame::FileEntry &entry : frame->files) {
            const std::string path = task.localDir + entry.name;
            if (!readWholeFile(path, entry.content)) {
                LogLine(m_log.get(), 3) << "Failed to read file " << path;
                result.code = 3;
                result.error = "Failed to read file " + path;
                return result;
            }
            LogLine(m_log.get(), 7) << "Read file " << path;
        }
        // Comes after the reads, so a file that cannot be read does not cost a connection either.
        setClient(task.host, m_port);
        result.code = makeCMD(frame.release());
        if (result.code == 2)
            result.error = replyMessage();
        break;
    }
    default:
        break;
    }
    return result;
}

std::string ZurerareService::replyMessage()
{
    // Meaningful right after makeCMD has returned 2; after a 1 it could give the text of an older
    // reply.
    m_replyLock.RDLock();
    const std::string message = m_reply->message;
    m_replyLock.UnLockRD();
    return message;
}

void ZurerareService::setClient(const std::string &ip, std::uint16_t port)
{
    // No connection is made for port 0; with no handler present, makeCMD then returns 1.
    if (port == 0)
        return;
    if (!m_handler) {
        LogLine(m_log.get(), 7) << "ZurerareService::setClient " << ip << ":" << port;
        m_handler.reset(new MessageHandlerZurerare(this, m_settings.get()));
        m_handler->setLogContext(m_log.get());
        m_handler->connectClient(ip, port, kConnectTimeoutMs, false);
        m_handler->setLogContext(m_log.get());
        LogLine(m_log.get(), 7) << "Log context changed";
        MessageHandlerZurerare *handler = m_handler.get();
        // Holds the handler it was made for, not m_handler, so a loss is marked on the connection
        // it belongs to. The count is taken under the lock because connectionsMade may be called
        // from other threads.
        m_handler->onConnectionChanged = [this, handler](bool connected, Velmar::SocketFrameHandler *, std::uint32_t) {
            if (connected) {
                LogLine(m_log.get(), 6) << "Connection success!";
                m_replyLock.RWLock();
                ++m_connections;
                m_replyLock.UnLockWR();
            } else {
                LogLine(m_log.get(), 3) << "Connection failed.";
                handler->lost = true;
            }
        };
        // Compared with the next task's host to decide whether the connection can be kept.
        m_address = ip;
        return;
    }
    if (ip == m_address) {
        // The agent may have closed the kept connection since the last task:
        // find out before a frame is queued, so that the task starts afresh.
        m_handler->lost = false;
        // The outcome is judged by the lost flag and the channel state, which this cycle may
        // change.
        m_handler->cycle();
        if (!m_handler->lost && m_handler->channel() && m_handler->channel()->isConnected())
            return;
        dropConnection();
        // Goes one level deep: m_handler is null now, so the call takes the branch that connects.
        setClient(ip, port);
        return;
    }
    // Another host: the connection moves there, with nothing of the old one kept.
    dropConnection();
    setClient(ip, port);
}

void ZurerareService::dropConnection()
{
    // A new handler per connection: frames still queued for the old one, and
    // whatever the agent still sends on it, never reach a later task.
    m_handler.reset();
    m_address.clear();
}

void ZurerareService::onReply(const ZurerareFrame &frame)
{
    LogLine(m_log.get(), 6) << "ZurerareService::processMessage " << ZurerareFrame::commandName(frame.command);
    m_replyLock.RWLock();
    // While a GetFiles reply (3) is awaited, a frame with command 1 or with isReply 0 is logged
    // and dropped, and the wait goes on.
    if (m_expectedCommand != CommandNone && frame.isReply == 1 && frame.command == m_expectedCommand) {
        *m_reply = frame;
        // Closes the slot, so a second reply to the same command cannot overwrite the first.
        m_expectedCommand = CommandNone;
    } else {
        LogLine(m_log.get(), 4) << "ZurerareService: frame ignored, not the awaited reply";
    }
    m_replyLock.UnLockWR();
}

int ZurerareService::makeCMD(ZurerareFrame *frame)
{
    // Runs in three stages: mark which reply is awaited, cycle the handler until all parts of the
    // frame are out, then cycle until the reply or the deadline. Returning 1 from the stages after
    // the handler check drops the connection; 0 and 2 keep it for the next task.
    LogLine(m_log.get(), 7) << "ZurerareService::makeCMD";
    if (!m_handler) {
        // The frame will not reach a queue, so it is given up here.
        frame->release();
        return 1;
    }
    MessageHandlerZurerare &handler = *m_handler;

    const std::uint32_t label = nextSequence(m_sequence);
    m_sequence = label;
    // Set before the frame is queued: the old reply must not pass for the new one, and onReply
    // must already know what to accept.
    m_replyLock.RWLock();
    m_reply->command = ZurerareFrame::NO;
    m_expectedCommand = frame->command;
    m_replyLock.UnLockWR();

    // Destroys the handler that the reference above points to, so callers return at once. With no
    // command expected, a late reply is ignored.
    const auto fail = [this]() {
        m_replyLock.RWLock();
        m_expectedCommand = CommandNone;
        m_replyLock.UnLockWR();
        dropConnection();
        return 1;
    };

    frame->label = label;
    // Cleared before queueing, so that a loss noticed while queueing still counts.
    handler.lost = false;
    const bool queued = handler.queueFrame(frame, true, true);
    if (!queued)
        return fail();
    m_replyLock.RWLock();
    m_sentLabels.push_back(label);
    // One label is added per command, so removing one is enough: 65 become 64.
    if (m_sentLabels.size() > 64)
        m_sentLabels.erase(m_sentLabels.begin());
    m_replyLock.UnLockWR();

    // Taken before the first cycle below, as the total that progress is measured against.
    const int parts = handler.getLabelQueueCount(label);
    LogLine(m_log.get(), 7) << "startedFragemnts=" << parts;

    // The cycle comes first in the chain, because it can change the flags tested after it.
    const auto step = [&]() { return handler.cycle() && !handler.lost && m_running && handler.running; };

    if (!step())
        return fail();

    int lastSent = 0;
    for (;;) {
        if (!handler.running || !m_running || !handler.connectedNow())
            return fail();
        const int remaining = handler.getLabelQueueCount(label);
        if (remaining == 0)
            break;
        // With 5 parts and 3 still queued, 2 are out and "[2/5]" is logged, once per change.
        const int sent = parts - remaining;
        if (sent != lastSent) {
            LogLine(m_log.get(), 6) << "[" << sent << "/" << parts << "]";
            lastSent = sent;
        }
        pause1ms();
        if (!step())
            return fail();
    }
    // The loop ends at 0 remaining before it can log that state, so the closing "[5/5]" is written
    // here.
    if (lastSent != parts)
        LogLine(m_log.get(), 6) << "[" << parts << "/" << parts << "]";

    LogLine(m_log.get(), 7) << "Waiting for reply now...";
    // Counted from the moment the last part is out, so a slow upload does not use up the reply
    // time. The steady clock ignores changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyTimeoutMs.load());
    while (step() && handler.connectedNow()) {
        m_replyLock.RDLock();
        // onReply has replaced NO with the command of the reply. This test precedes the deadline
        // test, so a reply taken in by the last cycle still counts.
        if (m_reply->command != ZurerareFrame::NO) {
            const bool ok = m_reply->success == 1;
            const std::string message = m_reply->message;
            m_replyLock.UnLockRD();
            if (ok) {
                LogLine(m_log.get(), 6) << "Transfer success";
                return 0;
            }
            LogLine(m_log.get(), 3) << "Transfer error:" << message;
            return 2;
        }
        m_replyLock.UnLockRD();
        if (std::chrono::steady_clock::now() >= deadline) {
            LogLine(m_log.get(), 3) << "No reply within " << m_replyTimeoutMs.load() << " ms, disconnecting.";
            return fail();
        }
        pause1ms();
    }
    // Reached when the connection was lost or the service is stopping.
    return fail();
}

namespace {

// Gives the sort group of a name, lower first. Hook texts are found anywhere in the name and
// tested first, so "need_update_afterInstall.sh" is group 4 and not 5.
int installGroup(const std::string &name)
{
    if (name.find("_beforeInstall") != std::string::npos)
        return 0;
    if (name.find("_beforeUpdate") != std::string::npos)
        return 1;
    if (name.find("_afterUpdate") != std::string::npos)
        return 3;
    if (name.find("_afterInstall") != std::string::npos)
        return 4;
    // "state.json" and plain "state" both give "state", since a missing dot keeps the whole name.
    // "mystate.json" gives "mystate" and falls to the payload group 2.
    const std::string stem = name.substr(0, name.find('.'));
    if (stem == "need_update")
        return 5;
    if (stem == "state")
        return 6;
    return 2;
}

} // namespace

void orderUploadFiles(std::vector<std::string> &names)
{
    // "state.json", "app.bin", "x_afterUpdate.sh", "x_beforeInstall.sh" have groups 6, 2, 3, 0 and
    // come out as "x_beforeInstall.sh", "app.bin", "x_afterUpdate.sh", "state.json".
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return installGroup(a) < installGroup(b); });
}

void orderUploadFiles(QStringList &names)
{
    // Uses the same groups as the other overload, so both give the same order.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return installGroup(a.toStdString()) < installGroup(b.toStdString());
    });
}

InstallHookResult runInstallHook(const std::string &directory, const std::string &fileName, int timeoutMs)
{
    // The order here is the order of runs for a name with several texts:
    // "x_beforeUpdate_afterInstall.sh" runs twice. The first failure ends the function, and the
    // caller is blocked meanwhile.
    static const char *const hooks[] = {"_beforeUpdate", "_afterUpdate", "_beforeInstall", "_afterInstall"};
    InstallHookResult result;
    const QString dir = QString::fromStdString(directory);
    // Absolute, because the process gets its own working folder and a relative path could be
    // looked up from there.
    const QString path = QFileInfo(QDir(dir), QString::fromStdString(fileName)).absoluteFilePath();

    for (const char *hook : hooks) {
        if (fileName.find(hook) == std::string::npos)
            continue;
        QFile file(path);
        const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        // Adds the execute bits to the present permissions. A failure here returns before the run
        // is counted.
        if (!file.exists() || !file.setPermissions(file.permissions() | exec)) {
            result.ok = false;
            result.error = "Hook " + path.toStdString() + " could not be made executable";
            return result;
        }
        // The program itself, no shell and no arguments: nothing in its name is a command.
        QProcess process;
        process.setProgram(path);
        process.setWorkingDirectory(QFileInfo(dir).absoluteFilePath());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QIODevice::ReadOnly);
        // Counted before the start is confirmed, so a program that fails to start is included.
        ++result.hooksRun;
        // Starting has its own limit of 30 s, apart from timeoutMs.
        if (!process.waitForStarted(30000)) {
            result.ok = false;
            result.error = "Hook " + path.toStdString() + " could not start: " + process.errorString().toStdString();
            return result;
        }
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Gives the killed program up to 5 s to end before the process object is destroyed.
            process.waitForFinished(5000);
            result.ok = false;
            // Whole seconds: 300000 ms reads as 300 s, 1500 ms as 1 s.
            result.error = "Hook " + path.toStdString() + " ran over " + std::to_string(timeoutMs / 1000) +
                           " s and was killed";
            return result;
        }
        // The exit status is looked at first, because the exit code means nothing after a crash; a
        // crash is reported as -1, an exit with 3 as 3.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            result.ok = false;
            result.error = "Hook " + path.toStdString() + " failed with exit code " +
                           std::to_string(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
            return result;
        }
    }
    return result;
}
