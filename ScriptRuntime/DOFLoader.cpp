/*
 * Loads a script module and, depth first, the libraries it depends on, then runs the linked
 * result. Load guards against cycles and hands over to loadModule, which reads a document, loads
 * its libraries, checks its content and appends a DOFDescr to modules, so a library stands before
 * the module that needs it. The calls go Load, Link, RunMain: Link fills pmain and initializers,
 * which RunMain calls under ScriptFaultGuard. A failed Load leaves the libraries it had already
 * appended in modules.
 */
#include "DOFLoader.h"
#include "DocumentNodes.h"

#include "VidavEzu.h"

#include "entries/RuntimeEntries.h"
#include "entries/ScriptMemory.h"
#include "platform/ScriptFaultGuard.h"
#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeError.h"
#include "runtime/RuntimeProcess.h"
#include "runtime/TypeDescription.h"
#include "script/ScriptPaths.h"
#include "semantics/DOFLoaderCompileTime.h"

#include "BinaryStream.h"
#include "JsonTree.h"
#include "LogContext.h"
#include "MemoryStream.h"

#include <QFile>

#include <iostream>
#include <sstream>

using DocumentNodes::itemsOf;
using DocumentNodes::textOf;

namespace {

// Compile times arrive rounded to a float; both sides of the comparison
// read the same rounding.
std::int64_t timeOf(const JsonTree& node)
{
    if (node.kind != 0)
        return 0;
    return std::int64_t(node.toUInt64());
}

void printLine(const std::string& text)
{
    std::cout << text << std::endl;
}

} // namespace

DOFLoader::DOFLoader(std::int32_t runtimeValue, VidavEzu* vidavEzu) : runtimeValue(runtimeValue), vidavEzu(vidavEzu)
{
    construct(nullptr, false);
}

DOFLoader::DOFLoader(LogContext* parent, std::int32_t runtimeValue, VidavEzu* vidavEzu)
    : runtimeValue(runtimeValue), vidavEzu(vidavEzu)
{
    construct(parent, true);
}

// The log context is created in either case, since the core library takes a plain pointer to it;
// withLogContext only decides whether the library gets that pointer or null.
void DOFLoader::construct(LogContext* parent, bool withLogContext)
{
    logContext = parent ? std::make_unique<LogContext>(parent) : std::make_unique<LogContext>();
    // _RegisteredTypes is no member of the loader, so constructing another loader empties it for
    // the first one too.
    _RegisteredTypes.clear();
    installRuntimeEntries();
    coreLibrary = std::make_shared<CoreStandartLibrary>(&std::cout, runtimeValue,
                                                        withLogContext ? logContext.get() : nullptr);
    // Without a model from the caller the loader makes its own. ownVidavEzu keeps it alive for as
    // long as the plain pointer vidavEzu is used.
    if (!vidavEzu) {
        ownVidavEzu = std::make_shared<VidavEzu>();
        vidavEzu = ownVidavEzu.get();
    }
    vidavEzu->setCoreLibrary(coreLibrary);
}

DOFLoader::~DOFLoader()
{
    for (const auto& module : modules) {
        printLine("DOFLoader::PrepareExecute DOFLoader::~DOFLoader()");
        // From here on pmain, initializers and the code addresses in globalSymbols point at
        // released memory.
        module->codeMemory.release();
    }
    // The runtime must not log into a context that is gone.
    if (runtimeProcess().logContext == logContext.get())
        runtimeProcess().logContext = nullptr;
    logContext.reset();
    coreLibrary.reset();
}

bool DOFLoader::libraryHook(const QByteArray&, const QByteArray&)
{
    return false;
}

bool DOFLoader::Load(const QByteArray& folder, const QByteArray& fileName)
{
    const std::string key = fileName.toStdString();
    if (m_loading.count(key)) {
        printLine("library dependency cycle " + ScriptPaths::join(folder, fileName).toStdString());
        return false;
    }
    // The name stays in the set only while its load is running. If A needs B and C, and both need
    // D, D is read twice and is no cycle; if D needed A, A would still be in the set and the load
    // would fail. The erase below runs after a failed load as well.
    m_loading.insert(key);
    const bool ok = loadModule(folder, fileName);
    m_loading.erase(key);
    return ok;
}

bool DOFLoader::loadModule(const QByteArray& folder, const QByteArray& fileName)
{
    auto descr = std::make_shared<DOFDescr>();
    const QByteArray pathBytes = ScriptPaths::join(folder, fileName);
    const std::string path = pathBytes.toStdString();
    printLine("DOFLoader::Load " + path);
    // The count goes up before the test, so read 4096 passes and read 4097 is refused. m_loading
    // does not limit this, because a library shared by many modules is read again for each of
    // them.
    if (++m_reads > MaxDocumentReads) {
        printLine("DOFLoader::Load too many library reads " + path);
        return false;
    }

    // Declared before doc, which holds views into it, so that it is destroyed after doc.
    std::vector<char> buffer;
    JsonTree doc;
    if (!DOFLoaderCompileTime::isSafeModuleName(fileName)) {
        printLine("library not found " + path);
        return false;
    }
    std::string readError;
    if (!readDocument(ScriptPaths::fileName(pathBytes), buffer, doc, readError)) {
        printLine(readError.empty() ? "library not found " + path : "DOFLoader::Load " + readError + path);
        return false;
    }

    // Stored under the file name so that the module naming this one as a library can compare the
    // time once the nested Load returns.
    compileTimes[fileName.toStdString()] = timeOf(doc.value("CompileTime"));

    for (const JsonTree& dep : itemsOf(doc.value("LibDependense"))) {
        // An ident of "Foo" gives the file name "DOF_Foo.ubjson", which is also the key in
        // compileTimes.
        const QByteArray library = "DOF_" + QByteArray::fromStdString(textOf(dep.value("ident"))) + ".ubjson";
        const std::int64_t compiledAgainst = timeOf(dep.value("compileTime"));
        if (!Load(folder, library))
            return false;
        // Only an equal time passes: a library built later than the one compiled against is
        // refused just like an older one.
        if (compileTimes[library.toStdString()] != compiledAgainst) {
            printLine("library current version not equal to compiled. " + path);
            return false;
        }
    }

    // Read and check everything before any of it reaches the data model.
    std::vector<DataSection> sections;
    std::string error;
    const JsonTree& main = doc.value("main");
    if (!readModule(main, *descr, sections, error)) {
        printLine("DOFLoader::Load " + error + path);
        return false;
    }

    vidavEzu->LoadTypes(doc);

    descr->name = fileName.toStdString();
    for (const DataSection& section : sections) {
        auto* block = static_cast<std::uint8_t*>(static_cast<void*>(vidavEzu->copyToDataSegment(section.bytes)));
        if (!block) {
            printLine("DOFLoader::Load data segment not allocated " + path);
            return false;
        }
        // Relocations name their target by section number, so the segment and its size are kept
        // under that number for Link.
        descr->sections[section.sectNum] = block;
        descr->sectionSizes[section.sectNum] = section.bytes.size();
    }

    const std::string mainFunc = textOf(main.value("MainFunc"));
    // A module without a main function leaves mainName alone. Libraries come through here before
    // the module that needs them, so the outermost module that names a main function wins. The
    // base stays 0 until placeCode finds the module exporting that name.
    if (!mainFunc.empty()) {
        mainName = mainFunc;
        mainModuleBase = 0;
    }
    modules.push_back(std::move(descr));
    return true;
}

bool DOFLoader::readDocument(const QString& path, std::vector<char>& buffer, JsonTree& doc, std::string& error)
{
    QFile file(path);
    // The error stays empty here, which is how loadModule tells a missing file from an unreadable
    // one.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read (" + file.errorString().toStdString() + ") ";
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll can hand back a partial result when reading fails, so the error state has to be
    // checked apart from the bytes.
    if (file.error() != QFileDevice::NoError) {
        error = "cannot read (" + file.errorString().toStdString() + ") ";
        return false;
    }
    buffer.assign(bytes.constData(), bytes.constData() + bytes.size());
    // The extra zero lies behind the end given to the stream, so it does not count as part of the
    // document.
    buffer.push_back(0);
    MemoryStream memory(buffer.data(), buffer.data() + bytes.size());
    BinaryStream in(&memory, 7);
    doc = JsonTree();
    // A module cut short or followed by more bytes is not the module built.
    const bool parsed = doc.parseUbjson(in) && !memory.readOverflow;
    if (parsed && doc.kind != 2) {
        error = "not a module document (no map) ";
        return false;
    }
    if (!parsed || memory.readPos != memory.end) {
        error = "not a whole module document (" + std::to_string(memory.readOffset()) + " of "
            + std::to_string(bytes.size()) + " bytes read) ";
        return false;
    }
    return true;
}

bool DOFLoader::PrepareMemory()
{
    if (vidavEzu->PrepareMemory())
        return true;
    printLine("DOFLoader::PrepareMemory error");
    return false;
}

void DOFLoader::RunMain()
{
    // Code that is not linked is not executable; pmain may be set all the same.
    if (!pmain || !m_linked) {
        printLine("DOFLoader::RunMain no main function");
        lastRunEnd = RunEnd::NoMain;
        runEndOfRunHook();
        return;
    }
    std::vector<ScriptFaultGuard::CodeRange> ranges;
    // The ranges let a fault address be reported as a module name and an offset into its code.
    for (const auto& module : modules) {
        if (module->codeMemory.data())
            ranges.push_back({reinterpret_cast<std::uintptr_t>(module->codeMemory.data()), module->code.size(),
                              module->name});
    }
    // Blocks of the previous run go; a run that ended inside an extern
    // initialiser must not leave the next one in initialiser mode.
    ScriptMemory::releaseScriptBlocks();
    ScriptMemory::setExternInitializerMode(false);
    // The previous model is put back after the run, so a run started from within another leaves
    // the outer one its own model.
    VidavEzu* const previous = currentVidavEzu;
    currentVidavEzu = vidavEzu;
    // The run works on copies, so changes to the members while script code is running do not
    // disturb the loop.
    const std::vector<std::uintptr_t> calls = initializers;
    const std::uintptr_t main = pmain;
    const ScriptFaultGuard::Result result = ScriptFaultGuard::run(ranges, [&calls, main] {
        for (std::uintptr_t init : calls)
            reinterpret_cast<void (*)()>(init)();
        reinterpret_cast<void (*)()>(main)();
    });
    currentVidavEzu = previous;

    switch (result.outcome) {
    case ScriptFaultGuard::Outcome::Returned:
        lastRunEnd = RunEnd::Returned;
        break;
    case ScriptFaultGuard::Outcome::Fault: {
        std::ostringstream line;
        // The offset is printed in hexadecimal: 26 bytes into the code appears as "+0x1a".
        line << "Script fault " << ScriptFaultGuard::signalName(result.signal) << " at " << result.module << "+0x"
             << std::hex << result.offset;
        printLine(line.str());
        lastRunEnd = RunEnd::Fault;
        break;
    }
    case ScriptFaultGuard::Outcome::RuntimeError:
        printLine("Runtime error: " + result.text);
        lastRunEnd = RunEnd::RuntimeError;
        break;
    }
    runEndOfRunHook();
}
