#pragma once

#include "WksLogLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// "SxemMenu.txt" of the operator workstation: one tree of menu entries in
// pre-order, a line per entry, Windows-1251, CR LF between lines. A line is
// TABs for the depth, the title, "=<ini name>.ini" when there is an ini
// name, ";<n>" when the entry has n sub-entries. Reading trims each line and
// takes the structure from the counts alone.

struct SchemeMenuEntry
{
    QString title;
    // Without its ".ini" ending.
    QString iniName;
    std::vector<SchemeMenuEntry> children;

    bool operator==(const SchemeMenuEntry& o) const
    {
        return title == o.title && iniName == o.iniName && children == o.children;
    }
};

// Deeper entries are skipped on reading (their lines still consumed), so
// the tree and the views over it stay shallow enough for recursion.
constexpr int kSchemeMenuMaxDepth = 256;

struct SchemeMenuReadResult
{
    // The first line's entry and its sub-entries; always there, even for an
    // empty file (one entry with empty texts).
    SchemeMenuEntry top;
    QList<WksLogLine> messages;
};

struct SchemeMenuWriteResult
{
    QByteArray bytes;
    QList<WksLogLine> messages;
};

// Lines after the first entry's sub-entries are not read; a count beyond
// the lines left stops at the last line with a severity-3 message.
SchemeMenuReadResult readSchemeMenu(const QByteArray& bytes);

// Only topLevel's first entry and its sub-entries are written (the viewer
// reads one tree); more entries give a severity-3 message. No entry gives
// an empty file. The ini names get ".ini" appended as they are.
SchemeMenuWriteResult writeSchemeMenu(const std::vector<SchemeMenuEntry>& topLevel);

struct SchemeMenuFileResult
{
    bool ok = false;
    SchemeMenuEntry top;
    QList<WksLogLine> messages;
};

// The tab's load: "%1 is not readable" (severity 3) when the file cannot
// be opened, the tree is then not to be touched (ok false).
SchemeMenuFileResult loadSchemeMenuFile(const QString& path);

// The tab's save: "%1 is not writable" (severity 3) when the file cannot
// be opened or written; false then.
bool saveSchemeMenuFile(const QString& path, const std::vector<SchemeMenuEntry>& topLevel,
                        QList<WksLogLine>& messages);
