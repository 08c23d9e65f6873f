#include "IrCommand.h"

#include "CommandOutput.h"
#include "ReadFile.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "parser/ParseRun.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

namespace {

int usageError(const char* text)
{
    std::fprintf(stderr, "scriptfe ir: %s\n", text);
    printIrUsage(stderr);
    return 2;
}

void writeMessages(const CodeMessageList& messages)
{
    for (const AST::CodeMessage& message : messages.messages()) {
        const QByteArray line = (message.toString(true) + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

} // namespace

void printIrUsage(FILE* stream)
{
    std::fputs("       scriptfe ir FILE [--arch x86|x86_64|arm|arm64|stm32mp1]\n", stream);
}

int runIrCommand(int argc, char** argv)
{
    QString file;
    QString arch;
    bool hasArch = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--arch") == 0) {
            if (i + 1 >= argc)
                return usageError("--arch needs a value");
            arch = QString::fromLocal8Bit(argv[++i]);
            hasArch = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usageError("unknown option");
        } else if (file.isEmpty()) {
            file = QString::fromLocal8Bit(argv[i]);
        } else {
            return usageError("one script file only");
        }
    }
    if (file.isEmpty())
        return usageError("no script file");

    QByteArray bytes;
    QString reason;
    if (!readFileBytes(file, bytes, reason))
        return fail(file, QStringLiteral("cannot read the script: ") + reason);

    const PascalLike::Preprocessor preprocessor;
    PascalLike::ParseRun run(QString::fromUtf8(bytes), &preprocessor);
    CodeMessageList& messages = run.messages;
    if (messages.errorCount() != 0) {
        writeMessages(messages);
        return 1;
    }

    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    const QFileInfo info(file);
    generator.setModuleName(info.completeBaseName());
    generator.setSourceLocation(info.absolutePath(), info.fileName());
    ExtQVariant params;
    if (hasArch)
        params[QStringLiteral("extraParams")][QStringLiteral("arch")] = arch;
    generator.setTargetParams(params);
    generator.compileProgram(run.tree());

    int status = messages.errorCount() == 0 ? 0 : 1;
    if (status == 0) {
        QTemporaryDir dir;
        QByteArray text;
        QString readReason;
        const QString listing = dir.filePath(QStringLiteral("module.ll"));
        generator.writeAssembly(listing);
        if (!dir.isValid() || !readFileBytes(listing, text, readReason)) {
            status = fail(file, QStringLiteral("cannot write the module listing: ") + readReason);
        } else {
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            if (std::fflush(stdout) != 0)
                status = 1;
        }
    }
    generator.releaseModule();
    writeMessages(messages);
    return status;
}
