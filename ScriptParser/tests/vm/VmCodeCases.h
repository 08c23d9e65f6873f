#pragma once

// In-process compile of a script through the VM back end, for tables of
// small scripts and their expected instructions. A listing line is compared
// without its index and source place: "REF int32:0 int32:1 int32:1 bool:true".

// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "ParseHelpers.h"
#include "ast/CodeMessageList.h"
#include "vm/CodeBlock.h"
#include "vm/ExternalRegistry.h"
#include "vm/VmListing.h"

#include <QRegularExpression>
#include <QStringList>

namespace VmCodeCases {

struct Compiled
{
    bool linked = false;
    QStringList lines;    // linked image, one instruction a line, index and place dropped
    QStringList messages; // full text form
    int errors = 0;
};

inline QString instructionText(const QString& listingLine)
{
    QString line = listingLine;
    line.remove(QRegularExpression(QStringLiteral("^\\d+ ")));
    line.remove(QRegularExpression(QStringLiteral(" @-?\\d+:-?\\d+$")));
    return line.simplified();
}

inline Compiled compileVm(const QString& text)
{
    Compiled result;
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text);
    result.messages = parsed.messages;
    CodeMessageList messages;
    ExternalRegistry externals;
    {
        CodeGenerator generator(&messages, &externals);
        result.linked = generator.compileProgram(parsed.tree);
    }
    for (const AST::CodeMessage& m : messages.messages())
        result.messages << m.toString(true);
    result.errors = parsed.errors + messages.errorCount();
    CodeBlock image;
    image.instructions() = externals.instructions;
    for (const QString& line : vmListing(image).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result.lines << instructionText(line);
    return result;
}

// The instructions of one routine: from the one labelled name up to the next
// label. Empty when there is no such routine.
inline QStringList routine(const Compiled& compiled, const QString& name)
{
    QStringList lines;
    const QString label = QStringLiteral(" label=") + name;
    bool inside = false;
    for (const QString& line : compiled.lines) {
        const bool labelled = line.contains(QStringLiteral(" label="));
        if (inside && labelled)
            break;
        if (!inside && (line.contains(label + QLatin1Char(' ')) || line.endsWith(label)))
            inside = true;
        if (inside)
            lines << line;
    }
    return lines;
}

// The statements' instructions of the main program: its routine without the
// first initLines lines (the zero pushes) and its closing RET.
inline QStringList programBody(const Compiled& compiled, int initLines)
{
    QStringList lines = routine(compiled, QStringLiteral("main"));
    if (lines.size() < initLines + 1)
        return {QStringLiteral("<routine too short>")};
    lines = lines.mid(initLines);
    if (lines.last() == QLatin1String("RET"))
        lines.removeLast();
    return lines;
}

// Index in the image of the routine's first instruction; -1 when absent.
inline int entryOf(const Compiled& compiled, const QString& name)
{
    const QString label = QStringLiteral(" label=") + name;
    for (int i = 0; i < compiled.lines.size(); ++i) {
        const QString& line = compiled.lines[i];
        if (line.contains(label + QLatin1Char(' ')) || line.endsWith(label))
            return i;
    }
    return -1;
}

// The label (and a following target) removed from a line.
inline QString withoutLabel(QString line)
{
    line.remove(QRegularExpression(QStringLiteral(" label=\\S+")));
    return line;
}

} // namespace VmCodeCases
