/*
 * Shows two early stages of script reading as YAML: how signature texts become declaration trees,
 * and how a script is cut into block tokens. Both commands build an ExtQVariant document and end
 * in writeDocument, which turns a failed flush into status 1. runBlocksCommand depends on its
 * set-up order: preprocess, give the scanner its text, reset it, then let the parser collect.
 */
#include "HintCommands.h"
#include "ReadFile.h"

#include "ast/CodeMessageList.h"
#include "parser/BlockToken.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"
#include "script/DeclarationTree.h"

#include <ExtQVariant.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>

namespace {

int writeDocument(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, false, 0);
    // The output ends in a line break whether or not writeText left one, and does not get a
    // second.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int runSigCommand(int argc, char** argv)
{
    QString className;
    QStringList texts;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--class") == 0) {
            if (i + 1 >= argc) {
                printHintUsage(stderr);
                return 2;
            }
            // The name is stored and applied after the loop, so --class affects the texts before
            // it as well as those after, and a repeated --class replaces the earlier name.
            className = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        texts << QString::fromLocal8Bit(argv[i]);
    }
    if (texts.isEmpty()) {
        printHintUsage(stderr);
        return 2;
    }

    ExtQVariant functions;
    ExtQVariant names;
    // One call takes the texts together, so their records land in the same two trees.
    DeclarationTree::addFunctionSignatures(functions, names, texts, className);
    ExtQVariant doc;
    doc.makeMap();
    doc[QStringLiteral("functions")] = functions;
    doc[QStringLiteral("names")] = names;
    return writeDocument(doc);
}

int runBlocksCommand(const char* file)
{
    const QString path = QString::fromLocal8Bit(file);
    QByteArray bytes;
    QString reason;
    if (!readFileBytes(path, bytes, reason)) {
        std::fprintf(stderr, "scriptfe: %s: cannot read the script: %s\n", file, reason.toUtf8().constData());
        return 1;
    }
    const QString text = QString::fromUtf8(bytes);

    CodeMessageList messages;
    PascalLike::Preprocessor preprocessor;
    PascalLike::Scanner scanner;
    scanner.setMessageList(&messages);
    scanner.text = preprocessor.preprocess(text, &messages);
    scanner.reset();
    PascalLike::Parser parser(&scanner, &messages);
    QList<BlockToken> tokens;
    parser.collectBlockTokens(tokens);

    ExtQVariant doc;
    // Set as a list before the loop, so a script without tokens still gives a list.
    doc.makeList();
    for (const BlockToken& token : tokens) {
        ExtQVariant entry;
        entry.makeMap();
        entry[QStringLiteral("kind")] = ExtQVariant(token.kind);
        entry[QStringLiteral("blockFlags")] = ExtQVariant(token.blockFlags);
        entry[QStringLiteral("charPos")] = ExtQVariant(token.charPos);
        entry[QStringLiteral("length")] = ExtQVariant(token.length);
        // charPos indexes the preprocessed text held by the scanner, not the text of the file, so
        // the slice must come from scanner.text.
        entry[QStringLiteral("text")] = ExtQVariant(scanner.text.mid(token.charPos, token.length));
        doc.append(entry);
    }
    return writeDocument(doc);
}

void printHintUsage(FILE* stream)
{
    std::fputs("       scriptfe sig [--class NAME] TEXT...   parse function signature texts, print the trees as YAML\n"
               "       scriptfe blocks FILE   preprocess and scan a script, print its block tokens as YAML\n",
               stream);
}
