/*
 * Converts a menu tree to and from its text form and loads or saves that text as a file. Reading
 * keeps an explicit stack of entries whose announced sub-entries are still due, so the counts
 * alone decide which parent a line belongs to. Writing walks the tree with a similar stack and
 * derives tabs and counts from it. The file functions wrap these two and turn I/O failures into
 * log lines beside the messages of the conversion.
 */
#include "SchemeMenu.h"
#include "Windows1251.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SchemeListTab", text);
}

const QString kIniEnding = QStringLiteral(".ini");

// One trimmed line: title, ini name and the announced sub-entry count
// (0 when not a number or negative).
struct ParsedLine
{
    QString title;
    QString iniName;
    int count = 0;
};

// Splitting with empty parts kept yields at least one part, so at(0) holds even for a blank line.
// "A=b.ini;3" gives title "A", ini name "b" and count 3. A count is taken only when there is
// exactly one ";": "A;2;3" has three parts and counts as 0.
ParsedLine parseLine(const QString& raw)
{
    ParsedLine line;
    const QStringList parts = raw.trimmed().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (parts.size() == 2) {
        bool ok = false;
        const int count = parts.at(1).toInt(&ok, 10);
        line.count = ok && count > 0 ? count : 0;
    }
    const QStringList pieces = parts.at(0).split(QLatin1Char('='), Qt::KeepEmptyParts);
    line.title = pieces.at(0);
    if (pieces.size() > 1)
        line.iniName = QString(pieces.at(1)).remove(kIniEnding, Qt::CaseSensitive);
    return line;
}

// Skips the sub-entries of an entry that is too deep: their lines are taken
// by the counts like any others, without building anything.
int skipSubEntries(const QStringList& lines, int pos, qint64 pending)
{
    // pending covers all levels below the skipped entry: each line settles one and adds its own
    // count. Starting at 2 with line counts 1, 0, 0 it goes 2, 2, 1, 0, so three lines are
    // consumed.
    while (pending > 0 && pos < lines.size()) {
        --pending;
        pending += parseLine(lines.at(pos++)).count;
    }
    return pos;
}

// Characters that would change the tree when the line is read back: a line
// break shifts every later line, ";" drops the count, "=" moves the split.
QString storable(const QString& text, bool& changed)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(';') || c == QLatin1Char('=')) {
            c = QLatin1Char(' ');
            changed = true;
        }
    }
    return out;
}

} // namespace

SchemeMenuReadResult readSchemeMenu(const QByteArray& bytes)
{
    SchemeMenuReadResult result;
    // Blank lines stay in the list because each one takes a place in its parent's count. Empty
    // input still gives one empty line, which the unconditional read of the first entry relies on.
    const QStringList lines = windows1251()->toUnicode(bytes).split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);

    int pos = 0;
    ParsedLine first = parseLine(lines.at(pos++));
    result.top.title = first.title;
    result.top.iniName = first.iniName;

    // The entries whose sub-entries are being read, innermost last; each
    // pointer stays valid because an entry's own vector grows only while it
    // is innermost.
    struct Open
    {
        SchemeMenuEntry* entry;
        int remaining;
    };
    std::vector<Open> open;
    if (first.count > 0)
        open.push_back({&result.top, first.count});
    bool tooDeep = false;
    while (!open.empty()) {
        if (open.back().remaining == 0) {
            open.pop_back();
            continue;
        }
        if (pos >= lines.size()) {
            result.messages += {tr("line %1: %2 sub-entries announced, the file ends before them")
                                    .arg(lines.size())
                                    .arg(open.back().remaining),
                                3};
            break;
        }
        // Counted off before the child is opened, since back() is then the child and no longer its
        // parent.
        --open.back().remaining;
        const int lineNumber = pos + 1;
        ParsedLine line = parseLine(lines.at(pos++));
        // The stack size is the depth of the entry just read, with the top at 0. At 256 open
        // entries, depths 0 to 255 are already in use, so this one is dropped along with
        // everything under it.
        if (int(open.size()) >= kSchemeMenuMaxDepth) {
            if (!tooDeep) {
                result.messages += {tr("line %1: entries nested deeper than %2 levels are not read")
                                        .arg(lineNumber)
                                        .arg(kSchemeMenuMaxDepth),
                                    3};
                tooDeep = true;
            }
            pos = skipSubEntries(lines, pos, line.count);
            continue;
        }
        SchemeMenuEntry* parent = open.back().entry;
        parent->children.push_back({std::move(line.title), std::move(line.iniName), {}});
        if (line.count > 0)
            open.push_back({&parent->children.back(), line.count});
    }
    return result;
}

SchemeMenuWriteResult writeSchemeMenu(const std::vector<SchemeMenuEntry>& topLevel)
{
    SchemeMenuWriteResult result;
    if (topLevel.empty())
        return result;
    if (topLevel.size() > 1)
        result.messages += {tr("only the first top-level entry is saved"), 3};

    QStringList lines;
    bool changed = false;
    // Pre-order without recursion: each frame is an entry and the index of
    // its next child to write.
    struct Frame
    {
        const SchemeMenuEntry* entry;
        size_t next;
    };
    std::vector<Frame> stack;
    auto add = [&](const SchemeMenuEntry& entry) {
        // The entry is not on the stack yet, so the size equals its depth: no tab for the top, one
        // for its children.
        QString line(int(stack.size()), QLatin1Char('\t'));
        line += storable(entry.title, changed);
        if (!entry.iniName.isEmpty())
            line += QLatin1Char('=') + storable(entry.iniName, changed) + kIniEnding;
        if (!entry.children.empty())
            line += QLatin1Char(';') + QString::number(entry.children.size());
        lines += line;
        stack.push_back({&entry, 0});
    };
    add(topLevel.front());
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entry->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before add() pushes, because the push may reallocate the stack and
        // leave frame dangling. The child itself lives in the tree and is unaffected.
        add(frame.entry->children[frame.next++]);
    }
    if (changed)
        result.messages += {tr("\";\", \"=\" and line breaks cannot be kept in titles and ini names; written as spaces"), 3};
    result.bytes = windows1251()->fromUnicode(lines.join(QStringLiteral("\r\n")));
    return result;
}

SchemeMenuFileResult loadSchemeMenuFile(const QString& path)
{
    SchemeMenuFileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.messages += {tr("%1 is not readable").arg(path), 3};
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll() also returns what it got before an error, so only the error state tells a broken
    // read from a short file.
    if (file.error() != QFileDevice::NoError) {
        result.messages += {tr("%1 is not readable").arg(path), 3};
        return result;
    }
    SchemeMenuReadResult read = readSchemeMenu(bytes);
    result.ok = true;
    result.top = std::move(read.top);
    result.messages = std::move(read.messages);
    return result;
}

bool saveSchemeMenuFile(const QString& path, const std::vector<SchemeMenuEntry>& topLevel,
                        QList<WksLogLine>& messages)
{
    const SchemeMenuWriteResult written = writeSchemeMenu(topLevel);
    messages += written.messages;
    QFile file(path);
    // QFile buffers writes, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(written.bytes) != written.bytes.size()
        || !file.flush()) {
        messages += {tr("%1 is not writable").arg(path), 3};
        return false;
    }
    return true;
}
