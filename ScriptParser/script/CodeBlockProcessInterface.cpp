/*
 * Keeps the progress callback of a compile and turns a true answer to its CodeGenPoll call into a
 * CompileBreak, which unwinds the generator that polled.
 */
#include "script/CodeBlockProcessInterface.h"

#include <QCoreApplication>

CodeBlockProcessInterface::~CodeBlockProcessInterface()
{
    m_progress = nullptr;
}

void CodeBlockProcessInterface::setProgressCallback(const ProgressCallback &callback)
{
    m_progress = callback;
}

void CodeBlockProcessInterface::pollCancel()
{
    if (m_progress && m_progress(CodeGenPoll, QString()))
        throw CompileBreak();
}

CompileBreak::CompileBreak()
    : CompileBreak(QCoreApplication::translate("CodeBlockProcessInterface", "user break"))
{
}

// Stored as UTF-8 because text() decodes what() with fromUtf8.
CompileBreak::CompileBreak(const QString &text) : std::runtime_error(text.toUtf8().toStdString())
{
}
