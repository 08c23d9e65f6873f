#pragma once

// What the tests collect while a client runs: the Qt messages, the process's
// error stream in a file, and what a shell's completion callback delivered.

#include "AbstractShell.h"
#include "EventWait.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Keeps every Qt message, from any thread, from construction to stop() (or
// the end of scope), and passes each on: written to stderr here, so a
// redirected stream sees it too, or handed to the handler it replaced.
class QtMessageCapture
{
public:
    enum PassOn
    {
        ToStderr,
        ToPrevious
    };

    explicit QtMessageCapture(PassOn passOn = ToStderr)
        : m_passOn(passOn)
    {
        QMutexLocker locker(&s_lock);
        s_active = this;
        m_previous = qInstallMessageHandler(&QtMessageCapture::keep);
    }
    ~QtMessageCapture() { stop(); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    // Puts the replaced handler back; the messages kept so far stay.
    void stop()
    {
        QMutexLocker locker(&s_lock);
        if (s_active != this)
            return;
        s_active = nullptr;
        qInstallMessageHandler(m_previous);
    }

    QStringList messages() const
    {
        QMutexLocker locker(&s_lock);
        return m_messages;
    }

    bool anyContains(const QString& text) const
    {
        QMutexLocker locker(&s_lock);
        for (const QString& m : m_messages)
            if (m.contains(text))
                return true;
        return false;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&s_lock);
            if (!s_active)
                return;
            s_active->m_messages << text;
            if (s_active->m_passOn == ToPrevious)
                previous = s_active->m_previous;
        }
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }

    static inline QBasicMutex s_lock;
    static inline QtMessageCapture* s_active = nullptr;

    PassOn m_passOn;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// Sends file descriptor 2 to a new file (mode 0600) until restore() or the
// end of scope.
class StderrToFile
{
public:
    explicit StderrToFile(const QString& path)
    {
        std::fflush(stderr);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;
        m_saved = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile() { restore(); }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    bool isRedirected() const { return m_saved >= 0; }

    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved = -1;
};

// What a shell's completion callback delivered, how often, and on which thread.
struct ShellOutcome
{
    int calls = 0;
    int code = -1;
    QString out;
    QString err;
    QThread* thread = nullptr;
};

inline void recordOutcome(AbstractShell& shell, ShellOutcome& o)
{
    shell.setDoneCallback([&o](AbstractShell::FinishCode code, QString out, QString err) {
        ++o.calls;
        o.code = code;
        o.out = out;
        o.err = err;
        o.thread = QThread::currentThread();
    });
}

// Runs one sequence and waits for its one callback.
inline void runSequence(AbstractShell& shell, ShellOutcome& o, const QStringList& commands, int timeoutMs)
{
    const int before = o.calls;
    shell.setCommands(commands);
    ASSERT_TRUE(shell.execNext());
    ASSERT_TRUE(waitFor([&] { return o.calls > before; }, timeoutMs)) << commands.join(";").toStdString();
    EXPECT_EQ(o.calls, before + 1);
}
