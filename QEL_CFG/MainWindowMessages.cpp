#include "MainWindowQEL.h"

#include <log/OstrelLogger.h>

#include <UsecTime.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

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

} // namespace

void MainWindowQEL::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = traceLine(type, context, message).toUtf8() + '\n';
    {
        QMutexLocker lock(&traceMutex);
        QFile file(TraceFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(line);
            file.close();
        }
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    if (type == QtFatalMsg)
        std::abort();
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
