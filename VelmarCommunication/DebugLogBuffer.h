#pragma once

#include <QString>

#include <memory>

class QByteArray;
class QTextDecoder;

// The text a debug-log viewer keeps: received chunks decoded as UTF-8 (a
// character split between two chunks comes out whole) and bounded to a number
// of lines, the oldest dropped first.
class DebugLogBuffer
{
public:
    explicit DebugLogBuffer(int lineLimit = 10000);
    ~DebugLogBuffer();
    DebugLogBuffer(const DebugLogBuffer &) = delete;
    DebugLogBuffer &operator=(const DebugLogBuffer &) = delete;

    // False when the chunk gave no text (nothing to show anew).
    bool append(const QByteArray &chunk);
    void clear();
    // Forgets a character left incomplete by the previous connection.
    void resetDecoder();

    const QString &text() const { return m_text; }
    int lineCount() const { return m_lineCount; }
    int lineLimit() const { return m_lineLimit; }

private:
    int m_lineLimit;
    int m_lineCount = 0;
    QString m_text;
    std::unique_ptr<QTextDecoder> m_decoder;
};
