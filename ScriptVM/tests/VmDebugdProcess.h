#pragma once

// The debugger's test server vmdebugd in a process of its own, listening on
// a free port of 127.0.0.1; stopped when it goes.

#include "PeerProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

struct VmDebugdProcess
{
    PeerProcess process;
    std::uint16_t port = 0;
    // The server's standard output read so far.
    QByteArray output;

    // A sanitizer build of the server reports its findings on its error output.
    ~VmDebugdProcess()
    {
        process.stop();
        const QByteArray errors = process.errorOutput();
        EXPECT_FALSE(errors.contains("ThreadSanitizer") || errors.contains("AddressSanitizer"))
            << errors.toStdString();
    }

    // Starts the server with its arguments (script file, contexts, options)
    // and takes the port from its "listening" line.
    bool launch(const QStringList& arguments)
    {
        if (!process.start(QStringLiteral(VMDEBUGD_PATH), arguments)) {
            ADD_FAILURE() << process.error().toStdString();
            return false;
        }
        const QByteArray line = process.readyLine();
        EXPECT_TRUE(line.startsWith("listening 127.0.0.1:")) << line.toStdString();
        port = std::uint16_t(line.mid(line.lastIndexOf(':') + 1).toUInt());
        return port != 0;
    }

    // Reads the server's output until done(output) holds; false when the
    // time ran out first.
    template <typename Done>
    bool readUntil(Done done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            output += process.process()->readAllStandardOutput();
            if (done(output))
                return true;
            if (timer.elapsed() >= timeoutMs)
                return false;
            process.process()->waitForReadyRead(50);
        }
    }
};
