#pragma once

// The owned part of the script object; included only by its own sources.

#include "script/PascalWrapper.h"
#include "script/VmTestRun.h"

#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Scanner.h"
#include "vm/CodeGenerator.h"

#include <QSet>
#include <QStringList>

// The lines of a record's text, line ends at its end dropped.
QStringList recordLines(QString text);
// A position in a text compiled with headerLines lines (headerChars
// characters) before it, moved onto the text's own lines: one in the header
// goes to the text's start, one after the text to its end. Positions
// without a line stay.
void placeOnRecordText(SourcePosition &position, int headerLines, int headerChars, const QStringList &lines);

// Members are destroyed in reverse order: the back end and the parser go
// before the registry and the message lists they refer to.
struct PascalWrapper::Private
{
    CodeMessageList messages;
    // Scanner and parser report here first; the driver moves the messages to
    // `messages` with the record's script index.
    CodeMessageList parseMessages;
    std::unique_ptr<ExternalRegistry> externalRegistry;
    std::unique_ptr<PascalLike::Scanner> scanner;
    std::unique_ptr<PascalLike::Parser> parser;
    std::unique_ptr<CodeGenerator> vmBackEnd;
    std::unique_ptr<NativeBackEnd> nativeBackEnd;
    ExtQVariant declarationsTree; // top-level variable name to type name
    ExtQVariant typeTree;         // type name to type description
    ExtQVariant functionTree;     // one entry per declared external function
    ExtQVariant nameTree;         // function name to its signature text
    QSet<QString> definedSymbols;
    int optionWord = 0;
    int compileMode = 0;
    PascalWrapper::CodeTarget codeTarget = PascalWrapper::NativeCode;
    ExtQVariant scriptRecords; // compiled before the text of compileSource(text, bool)
    bool completion = false;
    VmTestRunResult testRun;

    ~Private();
};
