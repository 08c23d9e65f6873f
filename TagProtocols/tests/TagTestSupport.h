#pragma once

// Log capture, bounded waits on the event loop and fixture files for the
// tests of the tag sources.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QTimer>

#include <functional>

// Collects Qt's message output (from every thread) while it lives.
class LogCapture
{
public:
    struct Line
    {
        qint64 ms;
        QString text;
    };

    LogCapture()
    {
        clock.start();
        current() = this;
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }

    QList<Line> lines(const QString& prefix) const
    {
        QMutexLocker lock(&mutex);
        QList<Line> out;
        for (const Line& line : all)
            if (line.text.startsWith(prefix))
                out.append(line);
        return out;
    }
    int count(const QString& prefix) const { return lines(prefix).size(); }
    qint64 now() const { return clock.elapsed(); }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        LogCapture* self = current();
        if (!self)
            return;
        QMutexLocker lock(&self->mutex);
        self->all.append({self->clock.elapsed(), text});
    }

    mutable QMutex mutex;
    QList<Line> all;
    QElapsedTimer clock;
    QtMessageHandler previous = nullptr;
};

// Runs the event loop until cond holds or timeoutMs passes.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for ms (for checks that something does not happen).
inline void runEvents(int ms)
{
    waitUntil([] { return false; }, ms);
}

inline void writeJson(const QString& path, const QJsonObject& fixture)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(fixture).toJson(QJsonDocument::Compact));
}
