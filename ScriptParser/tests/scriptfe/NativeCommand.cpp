/*
 * Compiles a script and writes its module document, or an assembly listing, into a project folder.
 * runNativeCommand sorts the command line, lets NativeCompile parse and lower the script, and has
 * the generator emit the module while it is still held; the module is released after that and
 * messages are written last. An empty text from emitModule means success.
 */
#include "NativeCommand.h"

#include "CommandOutput.h"
#include "NativeCompile.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"

#include <ExtQVariant.h>

#include <QFile>
#include <QFileInfo>

namespace {

int nativeUsageError(const char* text)
{
    std::fprintf(stderr, "scriptfe native: %s\n", text);
    printNativeUsage(stderr);
    return 2;
}

bool writeObject(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

void printNativeUsage(FILE* stream)
{
    std::fputs("       scriptfe native FILE --arch ARCH --project DIR [--asm] [--keep-object PATH]"
               " [--type-tree TREE.yaml]\n"
               "           [--unoptimised]\n",
               stream);
}

int runNativeCommand(int argc, char** argv)
{
    QString file;
    QString arch;
    bool hasArch = false;
    QString project;
    QString keepObject;
    QString treeFile;
    bool assembly = false;
    bool optimise = true;
    // --asm and --unoptimised take no value: taken out before the options
    // that do.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--asm")
            assembly = true;
        else if (std::string(argv[i]) == "--unoptimised")
            optimise = false;
        else
            rest.push_back(argv[i]);
    }
    // Makes a setter that stores the option's value in target. It holds a reference, so the string
    // must outlive the options list; the empty string it returns means the value was accepted.
    auto keep = [](QString& target) {
        return [&target](const char* value) {
            target = QString::fromLocal8Bit(value);
            return std::string();
        };
    };
    const std::vector<ScriptOption> options{
        archOption(arch, hasArch),
        {"--project", keep(project)},
        {"--keep-object", keep(keepObject)},
        typeTreeOption(treeFile),
    };
    const std::string error = scanScriptArguments(int(rest.size()), rest.data(), options, file);
    if (!error.empty())
        return nativeUsageError(error.c_str());
    if (project.isEmpty())
        return nativeUsageError("--project is needed");

    NativeCompile compile(file);
    int status = 0;
    if (!compile.compileFor(arch, hasArch, treeFile, status))
        return status;
    CodeGeneratorLLVM& generator = compile.generator();

    // Errors from lowering end the command before emitModule, so no module is emitted from a
    // script that has them.
    if (compile.messages().errorCount() != 0) {
        generator.releaseModule();
        compile.writeMessages();
        return 1;
    }
    // completeBaseName drops just the last suffix: my.test.pas gives DOF_my.test.
    const QByteArray moduleName = "DOF_" + QFileInfo(file).completeBaseName().toUtf8();
    generator.setOptimiseIr(optimise);
    const QString result =
        generator.emitModule(QFile::encodeName(project), moduleName, compile.targetParams(), assembly);
    status = result.isEmpty() ? 0 : 1;
    // The object is taken from the generator before releaseModule. With --asm, --keep-object is
    // accepted but no object is written.
    if (status == 0 && !keepObject.isEmpty() && !assembly && !writeObject(keepObject, generator.lastObject()))
        status = fail(keepObject, QStringLiteral("cannot write the object"));
    generator.releaseModule();
    if (!result.isEmpty())
        writeOut(result + QLatin1Char('\n'));
    compile.writeMessages();
    return status;
}
