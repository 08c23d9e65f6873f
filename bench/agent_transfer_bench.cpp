// Upload through the controller agent against the framed-message echo, in one run:
//   build/bench/agent_transfer_bench [--mb 20] [--files 200] [--file-kb 20] [--runs 3] [--echo-seconds 2] [--show-log]
// Uploads one large file and then many small ones through ZurerareTransfer to the
// Python stand-in agent, and echoes 1 MB frames through a frame service with the
// agent's settings as socketframe_bench does. Prints the agent upload MB/s, the
// echo MB/s, their ratio and the peak RSS. The agent's port is fixed, so the run
// happens in a private network namespace (root, or unshare rights).

#include "AgentStandIn.h"
#include "BenchOptions.h"
#include "FrameEcho.h"
#include "TransferBench.h"
#include "ZurerareService.h"
#include "ZurerareTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace Velmar;
using sftest::TestFrame;
using namespace benchecho;

namespace {

// The bench's own error lines; stderr itself takes the client's log lines and is muted.
FILE *errOut = stderr;

void muteLogOutput()
{
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0)
        return;
    if (FILE *f = ::fdopen(saved, "w"))
        errOut = f;
    ::dup2(null, 2);
    ::close(null);
}

// Echo of 1 MB frames, two per round, for at least `seconds`; payload MB/s as
// socketframe_bench counts it. Negative on failure.
double echoMBps(double seconds)
{
    const std::size_t size = 1 << 20;
    const long batch = 2;
    SocketFrameSettings settings = ZurerareService::connectionSettings();
    EchoService service(&settings, 0);
    service.start();
    for (int i = 0; i < 2000 && service.listeningPort() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (service.listeningPort() == 0)
        return -1;
    EchoClient client(&settings);
    client.connectClient("127.0.0.1", service.listeningPort(), 2000, false);
    client.startThread();

    const std::vector<char> payload = sftest::patternBytes(size, 1);
    long sent = 0;
    // One round before timing: connection and hello.
    auto round = [&] {
        for (long i = 0; i < batch; ++i) {
            auto *f = new TestFrame;
            f->seq = static_cast<std::uint32_t>(sent++);
            f->payload = payload;
            client.queueFrame(f, false, true);
        }
        return client.waitFor(sent);
    };
    if (!round())
        return -1;
    QElapsedTimer timer;
    timer.start();
    long rounds = 0;
    do {
        if (!round())
            return -1;
        ++rounds;
    } while (timer.nsecsElapsed() < static_cast<qint64>(seconds * 1e9));
    const double elapsed = timer.nsecsElapsed() / 1e9;
    return double(rounds * batch * size) / elapsed / 1e6;
}

bool writePattern(const QString &path, std::size_t bytes, unsigned seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::vector<char> data = sftest::patternBytes(bytes, seed);
    return file.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

// One upload through the agent; the elapsed seconds, or negative on failure.
double uploadOnce(ZurerareTransfer &transfer, const QString &localDir, const QString &remoteDir,
                  const QStringList &names)
{
    transfer.setConnectionParams(QStringLiteral("127.0.0.1"), QString(), QString(), 5000);
    int code = -1;
    const double seconds = timedTransfer(transfer, true, localDir, remoteDir, names, 300000, &code);
    if (seconds < 0)
        std::fprintf(errOut, "upload ended with code %d\n", code);
    return seconds;
}

bool sameSize(const QString &a, const QString &b)
{
    return QFileInfo(a).exists() && QFileInfo(a).size() == QFileInfo(b).size();
}

long peakRssKb(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mb = countOption(args, "mb", 20);
    const int fileCount = countOption(args, "files", 200);
    const int fileKb = countOption(args, "file-kb", 20);
    const int runs = countOption(args, "runs", 3);
    const double echoSeconds = countOption(args, "echo-seconds", 2);

    // The agent's port is fixed: a namespace of our own before any socket or thread.
    const std::string netError = AgentStandIn::enterPrivateNetwork();
    if (!netError.empty()) {
        std::fprintf(errOut, "%s\n", netError.c_str());
        return 2;
    }
    // The client writes its debug and progress lines as in the product; they go nowhere here.
    if (!args.contains(QStringLiteral("--show-log")))
        muteLogOutput();

    AgentStandIn agent;
    if (!agent.start()) {
        std::fprintf(errOut, "stand-in agent: %s\n", qPrintable(agent.error()));
        return 2;
    }
    const QString local = agent.workFolder(QStringLiteral("local"));
    const QString bigName = QStringLiteral("big.bin");
    if (!writePattern(local + QLatin1Char('/') + bigName, std::size_t(mb) << 20, 7)) {
        std::fprintf(errOut, "cannot write the test files\n");
        return 2;
    }
    QStringList smallNames;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QStringLiteral("small%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        if (!writePattern(local + QLatin1Char('/') + name, std::size_t(fileKb) << 10, 100 + i)) {
            std::fprintf(errOut, "cannot write the test files\n");
            return 2;
        }
        smallNames << name;
    }

    ZurerareTransfer transfer;
    double bestBig = 0, bestSmall = 0;
    for (int run = 0; run < runs; ++run) {
        const QString remote = QStringLiteral("/bench/run%1/").arg(run);
        QDir().mkpath(agent.sandbox() + remote);
        const double big = uploadOnce(transfer, local, remote, {bigName});
        const double small = uploadOnce(transfer, local, remote, smallNames);
        if (big < 0 || small < 0)
            return 1;
        // Spot checks: the files arrived whole.
        if (!sameSize(agent.sandbox() + remote + bigName, local + QLatin1Char('/') + bigName)
            || !sameSize(agent.sandbox() + remote + smallNames.last(), local + QLatin1Char('/') + smallNames.last())) {
            std::fprintf(errOut, "uploaded files are missing or cut short in %s\n", qPrintable(remote));
            return 1;
        }
        const double bigMBps = double(std::size_t(mb) << 20) / big / 1e6;
        const double smallMBps = double(std::size_t(fileCount) * (std::size_t(fileKb) << 10)) / small / 1e6;
        std::printf("run %d: %d MB file %.3f s (%.2f MB/s), %d files of %d KB %.3f s (%.2f MB/s)\n", run + 1, mb, big,
                    bigMBps, fileCount, fileKb, small, smallMBps);
        bestBig = std::max(bestBig, bigMBps);
        bestSmall = std::max(bestSmall, smallMBps);
    }
    agent.stop();

    const double echo = echoMBps(echoSeconds);
    if (echo <= 0) {
        std::fprintf(errOut, "framed-message echo failed\n");
        return 1;
    }
    const double agentMBps = std::min(bestBig, bestSmall);
    std::printf("agent upload: %.2f MB/s (one %d MB file %.2f MB/s, %d files of %d KB %.2f MB/s; best of %d)\n",
                agentMBps, mb, bestBig, fileCount, fileKb, bestSmall, runs);
    std::printf("framed-message echo, agent settings, 1 MB frames: %.2f MB/s\n", echo);
    std::printf("ratio agent/echo: %.2f (the slower upload; at least 0.8 expected)\n", agentMBps / echo);
    std::printf("peak RSS: %ld KB (this process), %ld KB (largest child: the stand-in agent)\n",
                peakRssKb(RUSAGE_SELF), peakRssKb(RUSAGE_CHILDREN));
    return agentMBps / echo >= 0.8 ? 0 : 3;
}
