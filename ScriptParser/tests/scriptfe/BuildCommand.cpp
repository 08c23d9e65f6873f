/*
 * Runs PascalWrapper over a YAML list of script records with a RecordingBackEnd in place of a real
 * one, then prints what happened as one YAML document. The wrapper creates the back end through a
 * factory, and the command keeps a plain pointer to read the recorded calls and files afterwards.
 * Exit status is 2 for a wrong command line and 1 for unreadable records, an exception, a failed
 * compile or failed output.
 */
#include "BuildCommand.h"
#include "RecordingBackEnd.h"

#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"
#include "script/ScriptPaths.h"

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstring>
#include <exception>
#include <memory>

namespace {

int buildUsageError(const char *reason)
{
    std::fprintf(stderr, "scriptfe build: %s\n", reason);
    printBuildUsage(stderr);
    return 2;
}

} // namespace

// The leading blanks line the text up under the first command after "usage: ".
void printBuildUsage(FILE *stream)
{
    std::fputs("       scriptfe build --project DIR RECORDS.yaml   compile records with a recording back end;\n"
               "                          YAML: calls, messages, files, result, isBuilt, buildError\n",
               stream);
}

// The arguments start after the word "build", so argv[0] is already the option.
int runBuildCommand(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[0], "--project") != 0)
        return buildUsageError("expected --project DIR RECORDS.yaml");
    const QString project = QFile::decodeName(argv[1]);
    const QString recordsFile = QFile::decodeName(argv[2]);
    if (!QFileInfo(project).isDir())
        return buildUsageError("the project folder does not exist");

    ExtQVariant records;
    QString error;
    if (!records.load(recordsFile, ExtQVariant::Yaml, &error)) {
        std::fprintf(stderr, "scriptfe: %s: %s\n", recordsFile.toLocal8Bit().constData(),
                     error.isEmpty() ? "cannot read the records" : error.toUtf8().constData());
        return 1;
    }
    if (records.kind != ExtQVariant::List) {
        std::fprintf(stderr, "scriptfe: %s: not a list of script records\n", recordsFile.toLocal8Bit().constData());
        return 1;
    }

    // Borrowed pointer: the factory sets it and then gives ownership to the wrapper, so it may be
    // used only while the wrapper keeps that back end.
    RecordingBackEnd *fake = nullptr;
    PascalWrapper wrapper([&] { return project; },
                          [&](CodeMessageList *messages, ExternalRegistry *registry) {
                              auto backEnd = std::make_unique<RecordingBackEnd>(messages, registry);
                              fake = backEnd.get();
                              return std::unique_ptr<NativeBackEnd>(std::move(backEnd));
                          });
    bool result = false;
    try {
        // An exception ends the command before any YAML is printed; a plain false result still
        // prints the whole document.
        result = wrapper.compile(records);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scriptfe: %s: %s\n", recordsFile.toLocal8Bit().constData(), e.what());
        return 1;
    }

    ExtQVariant out;
    out.makeMap();
    out["calls"] = ExtQVariant::fromStringList(fake->calls);
    ExtQVariant messages;
    messages.makeList();
    for (const AST::CodeMessage &m : wrapper.messages().messages()) {
        ExtQVariant item;
        item["script"] = ExtQVariant(int(m.position.scriptIndex));
        item["text"] = m.toString(true);
        messages.append(item);
    }
    out["messages"] = messages;

    // Source copies come from the driver, the rest from the back end.
    QStringList files;
    const QDir root(project);
    const QByteArray sourceFolder = ScriptPaths::sourceFolder(project.toUtf8());
    // A recorded call "setModuleName Foo" stands for a source copy Foo.scl in the project's source
    // folder. It is listed only if it exists on disk.
    for (const QString &call : fake->calls) {
        if (!call.startsWith(QLatin1String("setModuleName ")))
            continue;
        const QString path = ScriptPaths::fileName(ScriptPaths::join(
            sourceFolder, call.mid(int(std::strlen("setModuleName "))).toUtf8() + ".scl"));
        if (QFile::exists(path))
            files << root.relativeFilePath(path);
    }
    // Paths are made relative to the project, so the output does not depend on where the folder
    // lies.
    for (const QString &path : fake->filesWritten)
        files << root.relativeFilePath(path);
    // A module named in several calls would otherwise list its source more than once.
    files.removeDuplicates();
    out["files"] = ExtQVariant::fromStringList(files);
    out["result"] = ExtQVariant(result);
    out["isBuilt"] = ExtQVariant(wrapper.isBuilt());
    out["buildError"] = wrapper.buildError();

    QString text;
    out.writeText(text, false, 0);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Buffered output can fail as late as the flush, so this is checked before the compile result
    // decides the status.
    if (std::fflush(stdout) != 0)
        return 1;
    return result ? 0 : 1;
}
