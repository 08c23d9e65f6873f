/*
 * Compiles test scripts, runs them with or without a debugger, and collects the results for
 * comparison. Program owns a VM with the host storage of its externals, and LocalRig puts one
 * behind a debugger that is server and client at once; openScript() must succeed before run() or
 * step() is used. Answers and LogCapture take data through callbacks, guard it with a mutex and
 * let the test thread wait for it with a time limit. The expected values come from plainRun() and
 * singleStepStops(), which work on fresh copies of the program and leave the debugged one
 * untouched.
 */
#pragma once

// Helpers of the debugger's tests: compiled programs with host storage for
// their externals, answers collected from the result callback, request
// values, instruction indexes by source line, captured log lines.

#include "LogContext.h"
#include "PeerProcess.h"
#include "QtPrinters.h"
#include "ScriptDebugger.h"
#include "ScriptVm.h"
#include "VmPrograms.h"
#include "vm/HostFunctions.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace DebugTest {

inline QByteArray dataFile(const char* name)
{
    QFile file(QStringLiteral(SCADA_SOURCE_DIR "/ScriptVM/tests/data/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString dataPath(const char* name)
{
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptVM/tests/data/") + QLatin1String(name);
}

// A compiled program ready to run: standard functions bound, externals
// packed into host storage (int32 zeros unless given), statics allocated.
struct Program
{
    ScriptVm vm;
    std::vector<ScriptVariant> host;
    QByteArray script;

    // The order matters: compiling fills the VM, packing the externals fills host, and only then
    // can each host value get its kind and its zero. When compiling fails, the messages become a
    // test failure and the rest is skipped.
    bool load(const QByteArray& text, bool bindFunctions = true)
    {
        script = text;
        QStringList messages;
        if (!VmPrograms::compileScript(text, vm, messages)) {
            ADD_FAILURE() << messages.join('\n').toStdString();
            return false;
        }
        if (bindFunctions) {
            registerStandardFunctions(&vm);
            registerMessageFunctions(&vm);
        }
        vm.packExternals(host);
        for (ScriptVariant& value : host) {
            value.kind = KindInt32;
            value.storeInt32(0);
        }
        vm.allocateStatics();
        return true;
    }

    // The instructions generated for the first source line holding snippet.
    std::set<qint32> lineInstructions(const char* snippet) const
    {
        const QList<QByteArray> lines = script.split('\n');
        int line = -1;
        for (int i = 0; i < lines.size() && line < 0; ++i) {
            if (lines[i].contains(snippet))
                line = i + 1;
        }
        std::set<qint32> indexes;
        for (size_t i = 0; i < vm.instructions.size(); ++i) {
            if (vm.instructions[i].line == line)
                indexes.insert(qint32(i));
        }
        EXPECT_FALSE(indexes.empty()) << "no instruction of the line holding " << snippet;
        return indexes;
    }

    // The output of one whole run on a fresh copy of the program.
    std::string plainOutput(const QByteArray& text) const { return plainRun(text).output; }

    struct PlainRun
    {
        std::string output;
        std::string diagnostics;
        qint32 steps = 0;
    };

    // One whole run without a debugger on a fresh copy of the program.
    static PlainRun plainRun(const QByteArray& text)
    {
        Program copy;
        copy.load(text);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        copy.vm.writeStream = &outStream;
        copy.vm.errorStream = &errStream;
        copy.vm.run();
        outStream.flush();
        errStream.flush();
        // The VM is declared before the two streams and is destroyed after them, so it must not
        // keep pointers to them.
        copy.vm.writeStream = copy.vm.errorStream = nullptr;
        return {out.toStdString(), err.toStdString(), copy.vm.stepCount};
    }
};

// What one call of the result callback delivers. A stop of 0 or more is an instruction index, -1
// the end of the run, and the initial -2 means that no answer was stored.
struct Answer
{
    std::string output;
    std::string diagnostics;
    ScriptVariant externals;
    ScriptVariant internals;
    ScriptVariant stack;
    int stop = -2;
};

// Answers as the result callback delivers them on the connection's thread.
class Answers
{
public:
    ScriptDebugger::ResultCallback callback()
    {
        return [this](const std::string& output, const std::string& diagnostics, const ScriptVariant& externals,
                      const ScriptVariant& internals, const ScriptVariant& stack, int stop) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_answers.push_back({output, diagnostics, externals, internals, stack, stop});
            // Counts the answers that ever arrived. Taking them with next() or takeAll() does not
            // lower it, so a test can tell a second answer to one request from a first one.
            ++m_total;
            m_changed.notify_all();
        };
    }

    // The oldest answer not taken yet; false when none comes within timeoutMs.
    bool next(Answer& answer, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is tested before waiting, so an answer that came earlier is returned at
        // once, and a wakeup without an answer goes back to waiting for the time left.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_answers.empty(); }))
            return false;
        answer = m_answers.front();
        m_answers.pop_front();
        return true;
    }

    // Waits for the number of answers since creation, not for the number still queued. After 3
    // answers taken with next(), ten more are complete at a total of 13.
    bool waitTotal(int total, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_total >= total; });
    }

    int total()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_total;
    }

    std::deque<Answer> takeAll()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::deque<Answer> all;
        all.swap(m_answers);
        return all;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Answer> m_answers;
    int m_total = 0;
};

// Log lines of a context, for the texts the debugger's calls write.
class LogCapture : public LogContext::LoggerPlugin
{
public:
    void write(const std::string& line, int level, int) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back({level, line});
        m_changed.notify_all();
    }

    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            n += line.second.find(text) != std::string::npos;
        return n;
    }

    bool waitFor(const std::string& text, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Looks through all lines captured so far, so a line written before the call satisfies the
        // wait too.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& line : m_lines) {
                if (line.second.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, std::string>> m_lines;
};

inline ScriptVariant intValue(qint32 n)
{
    ScriptVariant v;
    v.kind = KindInt32;
    v.storeInt32(n);
    return v;
}

inline ScriptVariant intArray(const std::vector<qint32>& numbers)
{
    ScriptVariant v;
    v.kind = KindArray;
    for (qint32 n : numbers)
        v.items.push_back(intValue(n));
    return v;
}

inline ScriptVariant indexArray(const std::set<qint32>& indexes)
{
    return intArray(std::vector<qint32>(indexes.begin(), indexes.end()));
}

inline ScriptVariant valueMap(const std::vector<std::pair<std::string, ScriptVariant>>& members)
{
    ScriptVariant v;
    v.kind = KindMap;
    for (const auto& member : members) {
        // A map keeps its keys in order beside the members. A name given twice would stand in
        // keyOrder twice, while members keeps the last value.
        v.keyOrder.push_back(member.first);
        v.members[member.first] = member.second;
    }
    return v;
}

inline std::vector<qint32> intItems(const ScriptVariant& array)
{
    std::vector<qint32> numbers;
    for (const ScriptVariant& item : array.items)
        numbers.push_back(item.toInt32());
    return numbers;
}

// The stop positions of count runSteps with an empty step set, stepping a
// fresh copy of the program in process: one instruction each, -1 at the end
// and a fresh run after it.
inline std::vector<int> singleStepStops(const QByteArray& script, int count)
{
    Program program;
    program.load(script);
    ScriptVm& vm = program.vm;
    std::vector<int> stops;
    for (int i = 0; i < count; ++i) {
        // The step request is set up anew before each run, and an empty stop set means one
        // instruction. No run limit applies, so a stop comes from stepping alone.
        vm.stepStopsEnabled = true;
        vm.stepStops.clear();
        vm.runLimit = -1;
        vm.run();
        // The pc counts only while the VM is stopped in a run; otherwise the run has ended and -1
        // is recorded. Three instructions in a row stepped five times would give 1, 2, -1, 1, 2.
        stops.push_back(vm.runState == 1 ? vm.pc : -1);
    }
    return stops;
}

// A new name for each rig in the process, so that a client can't reach the server of another rig.
// The counter is atomic, so names stay distinct when rigs are made on several threads.
inline std::string uniqueChannelName()
{
    static std::atomic<int> counter{0};
    return "debugger-test-" + std::to_string(counter++);
}

// A local debugger serving one program, as the script dialog sets it up:
// server and client over one memory-channel name.
struct LocalRig
{
    // Declared before the debugger, and so destroyed after it, because the debugger's target
    // points to this program's VM.
    Program program;
    ScriptDebugger debugger;
    Answers answers;
    std::atomic<int> befores{0};
    std::atomic<int> starts{0};
    std::atomic<int> finishes{0};
    std::string name = uniqueChannelName();

    bool open(const char* file, bool bindFunctions = true, qint64 budget = DebugTarget::DefaultStepBudget)
    {
        return openScript(dataFile(file), bindFunctions, budget);
    }

    bool openScript(const QByteArray& script, bool bindFunctions = true,
                    qint64 budget = DebugTarget::DefaultStepBudget)
    {
        if (!program.load(script, bindFunctions))
            return false;
        if (!debugger.listenMemory(name))
            return false;
        DebugTarget target;
        target.vm = &program.vm;
        // The three hooks only count, in atomics, so a test can read the numbers without a lock
        // while calls are being served.
        target.beforeCall = [this] { ++befores; };
        target.onStart = [this] { ++starts; };
        target.onFinish = [this] { ++finishes; };
        target.stepBudget = budget;
        debugger.addTarget(target, "local");
        debugger.connectMemory("local", name);
        debugger.setResultCallback(answers.callback());
        return waitForCondition([this] { return debugger.isClientConnected(); }, 5000);
    }

    // Sends one request and blocks until its answer is there. The answer is simply the next in the
    // queue, so answers to earlier requests must have been taken before. Without one in time the
    // test fails and the returned stop is -2.
    Answer run(const ScriptVariant& values, const std::set<qint32>& breakpoints = {})
    {
        Answer answer;
        EXPECT_TRUE(debugger.clientRun(values, indexArray(breakpoints), intArray({})));
        EXPECT_TRUE(answers.next(answer)) << "no answer to run";
        return answer;
    }

    Answer step(const std::set<qint32>& stepSet, bool over, const std::set<qint32>& breakpoints = {})
    {
        Answer answer;
        EXPECT_TRUE(debugger.clientRunStep(ScriptVariant(), indexArray(breakpoints), indexArray(stepSet), over));
        EXPECT_TRUE(answers.next(answer)) << "no answer to runStep";
        return answer;
    }
};

} // namespace DebugTest
