#pragma once

// The run-time data of a loaded script module: its types and root
// variables, the identifiers of its tags, messages and packages, their data
// blocks, and the hooks through which runtime entries report to the host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/TypeDescription.h"

class CoreStandartLibrary;
class JsonTree;
class LogContext;

// One identifier of a module, or one scalar leaf of it.
struct ExternVars
{
    // Lower-case leaf name -> position in leaves of its first leaf.
    std::map<std::string, std::int32_t> index;
    // "channel" and "count" of a package.
    std::map<std::string, std::string> properties;
    // The identifier's type; not set for leaves.
    std::shared_ptr<TypeDescription> type;
    std::uintptr_t address = 0;
    std::vector<std::shared_ptr<ExternVars>> leaves;
};

class VidavEzu
{
public:
    struct VarBlock
    {
        std::uintptr_t address = 0;
        std::int32_t size = 0;
    };

    VidavEzu();
    // Releases the data blocks this object made.
    ~VidavEzu();

    VidavEzu(const VidavEzu&) = delete;
    VidavEzu& operator=(const VidavEzu&) = delete;

    void setCoreLibrary(const std::shared_ptr<CoreStandartLibrary>& library);

    // Types, identifiers and root variables of a whole module document.
    bool LoadTypes(const JsonTree& document);

    // A zero-filled read-write block of whole pages followed by one page
    // without access; null on failure.
    void* AllocateDataSegment(std::uint32_t size);
    void* copyToDataSegment(const std::vector<std::uint8_t>& bytes);

    // Leaves and layout steps one identifier may take.
    static constexpr std::int64_t MaxLeaves = 1 << 18;
    static constexpr std::int64_t MaxSteps = 4 * MaxLeaves;

    // Blocks for the root variables, addresses and leaves for identifiers.
    bool PrepareMemory();
    std::shared_ptr<ExternVars> prepareLeaves(const std::string& prefix, std::map<std::string, std::int32_t>& index,
                                              std::vector<std::shared_ptr<ExternVars>>& leaves,
                                              std::uintptr_t address, const TypeMember& member);

    // Invokers: call the slot when set; otherwise false or 0.
    void setMessageState(std::uintptr_t self, const std::string& path, bool active);
    void setMessageTime(std::uintptr_t self, const std::string& path, std::int64_t time);
    bool queryPackage(std::int32_t code, ExternVars* package, const std::string& ident);
    bool sendPackage(ExternVars* package, const std::string& ident, std::uint32_t milliseconds);
    bool sendPackageIfChanged(ExternVars* package, const std::string& ident, std::uint32_t milliseconds);
    void initPackageBuffer(const std::string& channel, const std::string& ident, std::uint32_t count);
    void setTagTime(std::uintptr_t self, const std::string& name, std::int64_t time);
    void setTagUidTime(std::int32_t uid, std::int64_t time);
    // 1 when the slot was called, 0 when it is empty.
    int touchMemory(void* address, std::int64_t byteCount);
    void saveTag(void* address, std::int64_t byteCount);

    // self address -> qualified instance name.
    std::map<std::uintptr_t, std::string> qualifiers;
    std::set<std::string> createdExterns;
    // self address -> function -> variable -> block.
    std::map<std::uintptr_t, std::map<std::string, std::map<std::string, VarBlock>>> retainVariables;
    // Root variables and extern variables by name.
    std::map<std::string, VarBlock> externVariables;
    LogContext* logTarget = nullptr;
    // Lower-case identifier path -> identifier.
    std::map<std::string, std::shared_ptr<ExternVars>> objectsByIdent;
    // Lower-case root variable name -> type.
    std::map<std::string, std::shared_ptr<TypeDescription>> rootVars;
    // Every class member with an attribute, in load order.
    std::vector<TypeMember> attributedMembers;
    std::shared_ptr<CoreStandartLibrary> coreLibrary;

    std::function<void(std::uintptr_t, const std::string&, bool)> onSetMessageState;
    std::function<void(std::uintptr_t, const std::string&, std::int64_t)> onSetMessageTime;
    std::function<bool(std::int32_t, ExternVars*, const std::string&)> onQueryPackage;
    std::function<bool(ExternVars*, const std::string&, std::uint32_t, bool)> onSendPackage;
    std::function<void(const std::string&, const std::string&, std::uint32_t)> onInitPackageBuffer;
    std::function<void(std::uintptr_t, const std::string&, std::int64_t)> onSetTagTime;
    std::function<void(std::int32_t, std::int64_t)> onSetTagUidTime;
    std::function<void(void*, std::int64_t)> onTouchMemory;
    std::function<void(void*, std::int64_t)> onSaveTag;

private:
    struct Block
    {
        void* start = nullptr;
        std::size_t length = 0;
    };
    // While an identifier is laid out: the root block its leaves must stay
    // inside (when checked) and a bound on the work, so that a damaged
    // document cannot run away.
    struct Bounds
    {
        bool checkAddresses = false;
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        std::int64_t steps = 0;
        bool failed = false;
    };

    bool loadClasses(const JsonTree& classes);
    bool loadIdentifiers(const JsonTree& external);
    bool prepareIdentifier(const std::string& path, ExternVars& entry);
    std::shared_ptr<ExternVars> prepareLeavesAt(const std::string& prefix, std::map<std::string, std::int32_t>& index,
                                                std::vector<std::shared_ptr<ExternVars>>& leaves,
                                                std::uintptr_t address, const TypeMember& member, int depth,
                                                Bounds& bounds);

    std::vector<Block> m_blocks;
};

// The module data runtime entries reach; null outside a run.
extern VidavEzu* currentVidavEzu;
