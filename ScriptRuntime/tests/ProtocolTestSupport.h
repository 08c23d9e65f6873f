/*
 * Supplies the surroundings the protocol tests need. TestRegistry points the registry variable at
 * a shared memory object of its own and writes slots into it, ProtocolServantProcess runs the
 * servant child and takes the reference it prints, and ProtocolLogLines collects log output for
 * comparison. The reference in ior can be written to a registry slot, which leads a lookup by name
 * to the live servant.
 */
#pragma once

// The protocol registry and servant of the protocol entry tests.

#include "ProtocolServant.h"

#include "LogContext.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

// A registry object of its own, written the way the runtime server lays it
// out: 48 header bytes, then slots of a 256-byte name and a 2048-byte IOR.
class TestRegistry
{
public:
    static constexpr std::size_t Header = 48, Name = 256, Ior = 2048, Slots = 60;

    TestRegistry()
    {
        // Process id and counter keep names apart between parallel runs and within one. The
        // variable is process-wide and the destructor clears it, so keep only one registry alive
        // at a time.
        static std::atomic<int> counter{0};
        name = "/VelmarProtocolRegistryTest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        ::setenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY", name.c_str(), 1);
    }

    ~TestRegistry()
    {
        ::shm_unlink(name.c_str());
        ::unsetenv("VELMAR_SCRIPT_PROTOCOL_REGISTRY");
    }

    // A copy would unlink the same object and clear the variable early.
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // Writes the slot under the exclusive lock; the object is made full size
    // on first use.
    bool write(std::size_t slot, const std::string& protocol, const std::string& ior)
    {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            return false;
        bool ok = ::flock(fd, LOCK_EX) == 0;
        // Growing fills with zeros, so unwritten slots have an empty IOR; repeating it at the same
        // size keeps earlier slots.
        ok = ok && ::ftruncate(fd, off_t(Header + Slots * (Name + Ior))) == 0;
        std::vector<char> bytes(Name + Ior, 0);
        std::memcpy(bytes.data(), protocol.data(), std::min(protocol.size(), Name));
        std::memcpy(bytes.data() + Name, ior.data(), std::min(ior.size(), Ior));
        // Slot 1 starts at 48 + 2304 = 2352. The slot must be below Slots to stay within the
        // object's set size.
        const off_t at = off_t(Header + slot * (Name + Ior));
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return ok;
    }

    // Drops the object but keeps the name, so a later write starts again with an empty registry.
    void remove() { ::shm_unlink(name.c_str()); }

    std::string name;
};

// The servant child process: the test binary itself with the servant
// variable set.
class ProtocolServantProcess
{
public:
    ~ProtocolServantProcess() { kill(); }

    // True means ior is filled and the servant accepts calls. The error text is set only when the
    // child started but gave no reference.
    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ProtocolServantVariable), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // readlink adds no terminator; the zeroed buffer and the spare byte supply it.
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        process.start(QString::fromLocal8Bit(self), QStringList());
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until a full line is there. The ten
        // seconds apply to each wait, not to the whole start.
        while (process.state() == QProcess::Running && process.waitForReadyRead(10000)) {
            out += process.readAllStandardOutput();
            const int end = out.indexOf('\n');
            if (end > 0 && out.startsWith("listening ")) {
                // For "listening IOR:00" the newline is at 16, so 6 characters from position 10
                // give "IOR:00".
                ior = out.mid(10, end - 10).trimmed().toStdString();
                return true;
            }
        }
        error = QString::fromLocal8Bit(out + process.readAllStandardError()).toStdString();
        return false;
    }

    void kill()
    {
        // Makes a second call harmless, such as the destructor's after an explicit kill().
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(10000);
    }

    std::string ior;
    std::string error;

private:
    QProcess process;
};

class ProtocolLogLines : public LogContext::LoggerPlugin
{
public:
    void write(const std::string& line, int level, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cuts through the first ": " only, so "a: b: c" is kept as "b: c".
        const std::size_t cut = line.find(": ");
        lines.push_back({level, cut == std::string::npos ? line : line.substr(cut + 2)});
    }

    std::vector<std::pair<int, std::string>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Handing over and emptying under one lock returns each line once, even while other
        // threads log.
        return std::exchange(lines, {});
    }

    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};
