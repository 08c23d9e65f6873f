// Test driver of the script front end.
//   scriptfe tree FILE     read a syntax tree document (YAML or UBJSON) and print it back as YAML
//   scriptfe tokens FILE   scan a script: one line per token "number name line:col value"
//   scriptfe parse FILE    preprocess, scan and parse a script: the tree document with
//                          positions on standard output, one line per compile message on
//                          standard error; exit status 1 when there is an error
//   scriptfe fold FILE     fold each line of FILE as a constant expression (format in --help)
//   scriptfe typetree FILE.yaml [--target TRIPLE]   describe the types of a fixture (see --help)
//   scriptfe vmregistry FILE.yaml   run declarations against the VM name table (see --help)
//   scriptfe vm FILE [--signatures FILE] [--image OUT.json]   compile and link for the VM
//   scriptfe ir FILE [--arch ARCH] [--type-tree T.yaml]   lower a script with the native back end, LLVM IR on stdout
//   scriptfe native FILE --arch ARCH --project DIR [--asm] [--keep-object PATH]   compile driver: DOF documents
//   scriptfe tagtouch FILE.ll   tag-write instrumentation of an IR module, the module on stdout
//   scriptfe elf2dof OBJECT DIR NAME   DOF documents of any ELF object, without a generator
//   scriptfe run FILE [--type-tree T.yaml]   lower for x86_64, load in process, run the main body (see RunCommand.h)
//   scriptfe build --project DIR RECORDS.yaml   compile records with a recording back end
//   scriptfe loadlib DIR NAME / checkdeps DIR NAME   read a compiled module (see --help)
//   scriptfe sig [--class NAME] TEXT... / blocks FILE   signature trees, block tokens (YAML)
//   scriptfe catalogue     the built-in function signatures with their records (see CatalogueCommand.h)
//   scriptfe --help        this usage on standard output
// Exit status 2 for a wrong command line; every error names the file once.

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/ParseRun.h"
#include "parser/Scanner.h"
#include "scriptfe/BuildCommand.h"
#include "scriptfe/CatalogueCommand.h"
#include "scriptfe/CommandOutput.h"
#include "scriptfe/Elf2DofCommand.h"
#include "scriptfe/FoldCommand.h"
#include "scriptfe/HintCommands.h"
#include "scriptfe/IrCommand.h"
#include "scriptfe/LoaderCommands.h"
#include "scriptfe/NativeCommand.h"
#include "scriptfe/ReadFile.h"
#include "scriptfe/RunCommand.h"
#include "scriptfe/TagTouchCommand.h"
#include "scriptfe/TypeTreeCommand.h"
#include "scriptfe/VmCommand.h"
#include "scriptfe/VmRegistryCommand.h"

#include <ExtQVariant.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

void usage(FILE *stream)
{
    std::fputs("usage: scriptfe tree FILE.yaml|FILE.ubjson | tokens FILE | parse FILE\n", stream);
    printFoldUsage(stream);
    printTypeTreeUsage(stream);
    printVmRegistryUsage(stream);
    printVmUsage(stream);
    printIrUsage(stream);
    printNativeUsage(stream);
    printTagTouchUsage(stream);
    printElf2DofUsage(stream);
    printRunUsage(stream);
    printHintUsage(stream);
    printCatalogueUsage(stream);
    printLoaderUsage(stream);
    printBuildUsage(stream);
}

int printTree(const QString &file)
{
    ExtQVariant doc;
    QString error;
    if (!doc.load(file, ExtQVariant::BySuffix, &error)) {
        // The reader's reasons name the file already.
        if (error.isEmpty())
            return fail(file, QStringLiteral("cannot read the document"));
        std::fprintf(stderr, "scriptfe: %s\n", error.toUtf8().constData());
        return 1;
    }

    AST::pascalSource tree;
    ExtQVariant out;
    try {
        tree.readDocument(doc);
        out = tree.writeDocument(true);
    } catch (const std::domain_error &e) {
        return fail(file, QString::fromUtf8(e.what()));
    }
    // An empty file or any other document reads as the empty tree.
    if (tree.isEmpty())
        return fail(file, QStringLiteral("not a script syntax tree (no \"_pascal_type\" of a known kind)"));
    QString text;
    out.writeText(text, false, 0);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// False with the system's reason when the file cannot be read.
bool readScript(const QString &file, QString &text, QString &reason)
{
    QByteArray bytes;
    if (!readFileBytes(file, bytes, reason))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

void writeOut(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Line breaks and backslashes escaped, so each token stays on one line.
QString oneLine(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return value;
}

int printTokens(const QString &file)
{
    QString text;
    QString reason;
    if (!readScript(file, text, reason))
        return fail(file, QStringLiteral("cannot read the script: ") + reason);
    CodeMessageList messages;
    PascalLike::Scanner scanner;
    scanner.setMessageList(&messages);
    scanner.text = text;
    scanner.reset();
    for (;;) {
        const PascalLike::Token *token = scanner.scan();
        writeOut(stdout, QStringLiteral("%1 %2 %3:%4 %5\n")
                             .arg(token->kind)
                             .arg(PascalLike::tokenName(token->kind))
                             .arg(token->line)
                             .arg(token->col)
                             .arg(oneLine(token->text())));
        if (token->kind == PascalLike::TokEOF)
            break;
    }
    for (const AST::CodeMessage &message : messages.messages())
        writeOut(stderr, message.toString(true) + QLatin1Char('\n'));
    return std::fflush(stdout) == 0 && messages.errorCount() == 0 ? 0 : 1;
}

int parseScript(const QString &file)
{
    QString text;
    QString reason;
    if (!readScript(file, text, reason))
        return fail(file, QStringLiteral("cannot read the script: ") + reason);
    const PascalLike::Preprocessor preprocessor;
    PascalLike::ParseRun run(text, &preprocessor);
    const CodeMessageList &messages = run.messages;

    QString out;
    try {
        run.parser.result.writeDocument(true).writeText(out, false, 0);
    } catch (const std::domain_error &e) {
        // Some node kinds have no document form.
        for (const AST::CodeMessage &message : messages.messages())
            writeOut(stderr, message.toString(true) + QLatin1Char('\n'));
        return fail(file, QString::fromUtf8(e.what()));
    }
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    writeOut(stdout, out);
    for (const AST::CodeMessage &message : messages.messages())
        writeOut(stderr, message.toString(true) + QLatin1Char('\n'));
    if (std::fflush(stdout) != 0)
        return 1;
    return messages.errorCount() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "tree") == 0)
        return printTree(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "tokens") == 0)
        return printTokens(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "parse") == 0)
        return parseScript(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "fold") == 0)
        return runFoldCommand(QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "typetree") == 0)
        return runTypeTreeCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "vmregistry") == 0)
        return runVmRegistryCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "vm") == 0)
        return runVmCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "ir") == 0)
        return runIrCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "native") == 0)
        return runNativeCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "tagtouch") == 0)
        return runTagTouchCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "elf2dof") == 0)
        return runElf2DofCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
        return runRunCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "build") == 0)
        return runBuildCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "sig") == 0)
        return runSigCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "catalogue") == 0)
        return runCatalogueCommand(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "blocks") == 0)
        return runBlocksCommand(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "loadlib") == 0)
        return runLoadLibCommand(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "checkdeps") == 0)
        return runCheckDepsCommand(argv[2], argv[3]);
    usage(stderr);
    return 2;
}
