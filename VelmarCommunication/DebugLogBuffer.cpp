#include "DebugLogBuffer.h"

#include <QByteArray>
#include <QTextCodec>
#include <QTextDecoder>

DebugLogBuffer::DebugLogBuffer(int lineLimit)
    : m_lineLimit(lineLimit)
{
    resetDecoder();
}

DebugLogBuffer::~DebugLogBuffer() = default;

void DebugLogBuffer::resetDecoder()
{
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
}

void DebugLogBuffer::clear()
{
    m_lineCount = 0;
    m_text.clear();
}

bool DebugLogBuffer::append(const QByteArray &chunk)
{
    // Qt's decoder drops a pending partial character on an empty chunk.
    if (chunk.isEmpty())
        return false;
    const QString text = m_decoder->toUnicode(chunk);
    if (text.isEmpty())
        return false;
    m_lineCount += text.count(QLatin1Char('\n'));
    m_text += text;
    if (m_lineCount <= m_lineLimit)
        return true;
    int cut = -1;
    while (m_lineCount > m_lineLimit) {
        cut = m_text.indexOf(QLatin1Char('\n'), cut + 1);
        if (cut < 0)
            break;
        --m_lineCount;
    }
    // A line break at the very start is dropped too, or the buffer would
    // never shrink again.
    if (cut >= 0)
        m_text.remove(0, cut + 1);
    return true;
}
