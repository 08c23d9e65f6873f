#pragma once

// Loads a compiled x86-64 script module (DOF document) and the libraries it
// needs into this process, links it against the runtime entry points and
// runs its main function.

#include "DOFDescr.h"

#include "runtime/RuntimeEntry.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CoreStandartLibrary;
class JsonTree;
class QString;
class LogContext;
class VidavEzu;

class DOFLoader
{
public:
    DOFLoader(std::int32_t runtimeValue, VidavEzu* vidavEzu);
    DOFLoader(LogContext* parent, std::int32_t runtimeValue, VidavEzu* vidavEzu);
    virtual ~DOFLoader();

    DOFLoader(const DOFLoader&) = delete;
    DOFLoader& operator=(const DOFLoader&) = delete;

    virtual bool libraryHook(const QByteArray& folder, const QByteArray& name);

    // Reads folder/fileName and, first, every library it names.
    bool Load(const QByteArray& folder, const QByteArray& fileName);

    // Appends the bytes of a byte text ("x" and two lower-case hex digits per
    // byte). False at a character that is not a hex digit.
    // Documents one Load may read, libraries read again included.
    static constexpr int MaxDocumentReads = 4096;

    static bool hexToBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

    // A data section of a document, before it has its segment.
    struct DataSection
    {
        std::int32_t sectNum = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Reads the member "main" of a document into descr and sections. On a
    // malformed or foreign module returns false with the reason in error.
    static bool readModule(const JsonTree& main, DOFDescr& descr, std::vector<DataSection>& sections,
                           std::string& error);

    // Reads a whole module document into doc (views into buffer). False with
    // an empty error when the file does not exist, else with the reason.
    static bool readDocument(const QString& path, std::vector<char>& buffer, JsonTree& doc, std::string& error);

    // Places every module's code, patches it and makes it read-execute.
    bool Link();
    bool PrepareMemory();
    // Calls the initialisers, then main. A fault in module code or a runtime
    // error ends the run with a line; the process goes on.
    void RunMain();

    enum class RunEnd { NotRun, Returned, NoMain, Fault, RuntimeError };
    RunEnd lastRunEnd = RunEnd::NotRun;

    // Writes the value of an x86-64 relocation of the given type at place,
    // which lies in [block, block + blockSize) at offset. False with the
    // reason in error when the type is unknown, the value does not fit or
    // the place runs past the block.
    static bool applyRelocation(std::uint8_t* block, std::size_t blockSize, std::uint64_t offset,
                                const std::string& type, std::uint64_t symbol, std::int64_t addend,
                                std::string& error);

    std::shared_ptr<VidavEzu> ownVidavEzu;
    std::map<std::string, std::int64_t> compileTimes;
    std::map<std::string, RuntimeSymbol> runtimeSymbols;
    std::string mainName;
    std::uintptr_t mainModuleBase = 0;
    std::vector<std::shared_ptr<DOFDescr>> modules;
    std::map<std::string, DOFSymbolRef> globalSymbols;
    std::uintptr_t pmain = 0;
    std::vector<std::uintptr_t> initializers;
    std::shared_ptr<CoreStandartLibrary> coreLibrary;
    std::unique_ptr<LogContext> logContext;
    std::int32_t runtimeValue = 0;
    VidavEzu* vidavEzu = nullptr;

private:
    void construct(LogContext* parent, bool withLogContext);
    bool loadModule(const QByteArray& folder, const QByteArray& fileName);
    bool placeCode(DOFDescr& module);
    bool relocateCode(DOFDescr& module, const DOFRelocation& r);
    bool relocateRodata(DOFDescr& module, const DOFRelocation& r);
    bool relocateRelative(DOFDescr& module, const DOFRelocation& r);
    bool failRelocation(const DOFRelocation& r, const std::string& reason);
    void findEntryPoints(const DOFDescr& module);

    // Files on the current chain of library loads; a repeat is a cycle.
    std::set<std::string> m_loading;
    // Link succeeded: the code is patched and executable.
    bool m_linked = false;
    // Documents read; libraries named many times over could otherwise be
    // read an exponential number of times.
    int m_reads = 0;
};
