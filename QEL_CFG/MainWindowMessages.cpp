#include "MainWindowQEL.h"

#include <log/OstrelLogger.h>

#include <UsecTime.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// Qt message handlers and the process-wide run logger.

namespace {

const QString TraceFileName = QStringLiteral("QELCfg.log");
const QString TraceMarkerName = QStringLiteral("QEL-CFG_llvm.lg");

// Guards the run-logger pointer and the hand-over to it, so a logger is never
// written after setRunLogger(nullptr) returned and lines of several threads
// reach it one at a time.
QMutex runLoggerMutex;
OstrelLogger* runLoggerInstance = nullptr;

// Keeps the trace lines of several threads whole in the file and on stdout.
QMutex traceMutex;

// The window that installed a handler, and the handler it replaced.
const MainWindowQEL* handlerOwner = nullptr;
QtMessageHandler replacedHandler = nullptr;

QString traceLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString time = QString::fromStdString(UsecTime(true).toLocal().toString(true, true));
    QString pattern;
    switch (type) {
    case QtDebugMsg: pattern = QStringLiteral("%1: Debug: %2 (%3:%4, %5)"); break;
    case QtInfoMsg: pattern = QStringLiteral("%1 Info: %2 (%3:%4, %5)"); break;
    case QtWarningMsg: pattern = QStringLiteral("%1 Warning: %2 (%3:%4, %5)"); break;
    case QtCriticalMsg: pattern = QStringLiteral("%1 Critical: %2 (%3:%4, %5)"); break;
    case QtFatalMsg: pattern = QStringLiteral("%1 Fatal: %2 (%3:%4, %5)"); break;
    }
    // One multi-argument arg(), so a "%1" inside the message stays as written.
    return pattern.arg(time, message, QString::fromUtf8(context.file),
                       QString::number(context.line), QString::fromUtf8(context.function));
}

void installOwnHandler(const MainWindowQEL* window, QtMessageHandler handler)
{
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    if (!handlerOwner)
        replacedHandler = previous;
    handlerOwner = window;
}

// One pattern line per line of the message, so that no part of a message
// with line breaks reaches the terminal outside the pattern.
QByteArray traceLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QStringList parts = message.split(QLatin1Char('\n'));
    while (parts.size() > 1 && parts.last().trimmed().isEmpty())
        parts.removeLast();
    QByteArray lines;
    for (QString part : qAsConst(parts)) {
        if (part.endsWith(QLatin1Char('\r')))
            part.chop(1);
        lines += traceLine(type, context, part).toUtf8() + '\n';
    }
    return lines;
}

void writeTrace(QtMsgType type, const QMessageLogContext& context, const QString& message, bool toFile)
{
    const QByteArray lines = traceLines(type, context, message);
    {
        QMutexLocker lock(&traceMutex);
        if (toFile) {
            QFile file(TraceFileName);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                file.write(lines);
                file.close();
            }
        }
        std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
        std::fflush(stdout);
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void MainWindowQEL::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    writeTrace(type, context, message, true);
}

void MainWindowQEL::standardOutputHandler(QtMsgType type, const QMessageLogContext& context,
                                          const QString& message)
{
    writeTrace(type, context, message, false);
}

void MainWindowQEL::installStartupHandler()
{
    qInstallMessageHandler(&MainWindowQEL::standardOutputHandler);
}

void MainWindowQEL::debugRedirectHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // A message raised while this thread is already handing one over (the
    // logger's own file warnings) is dropped rather than deadlocking.
    thread_local bool handingOver = false;
    if (handingOver)
        return;
    handingOver = true;
    {
        QMutexLocker lock(&runLoggerMutex);
        if (runLoggerInstance)
            runLoggerInstance->LogMessage(message, QString(), 7);
    }
    handingOver = false;
}

OstrelLogger* MainWindowQEL::runLogger()
{
    QMutexLocker lock(&runLoggerMutex);
    return runLoggerInstance;
}

void MainWindowQEL::setRunLogger(OstrelLogger* logger)
{
    QMutexLocker lock(&runLoggerMutex);
    runLoggerInstance = logger;
}

void MainWindowQEL::installTraceHandler()
{
    if (QFileInfo::exists(TraceMarkerName))
        installOwnHandler(this, &MainWindowQEL::messageHandler);
}

void MainWindowQEL::installRedirectHandler()
{
    const bool redirect = m_arguments.contains(QStringLiteral("-debugRedirect"))
        || (m_settings && m_settings->value(QStringLiteral("debugRedirect"), false).toBool());
    if (redirect)
        installOwnHandler(this, &MainWindowQEL::debugRedirectHandler);
}

void MainWindowQEL::removeMessageHandlers()
{
    if (handlerOwner != this)
        return;
    qInstallMessageHandler(replacedHandler);
    handlerOwner = nullptr;
    replacedHandler = nullptr;
}
