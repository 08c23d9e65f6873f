/*
 * Gives the root variables memory and works out where each identifier and its scalar leaves lie in
 * it. PrepareMemory first makes or keeps a block per root variable, then prepareIdentifier
 * resolves a path inside that block, and prepareLeavesAt walks the type and appends one leaf per
 * scalar. The tables it works from are filled by LoadTypes, which has to run before. A null leaf
 * is normal for arrays and structures, so failure travels in Bounds::failed instead.
 */
#include "VidavEzu.h"

#include "LogContext.h"
#include "platform/PageSize.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// Width for zero-padded array indices. Zero and negative values count as one digit.
int decimalDigits(std::int32_t value)
{
    if (value <= 0)
        return 1;
    int digits = 0;
    for (; value > 0; value /= 10)
        ++digits;
    return digits;
}

} // namespace

void* VidavEzu::AllocateDataSegment(std::uint32_t size)
{
    const std::uint64_t page = std::uint64_t(pageSize());
    // Rounds up to whole pages and adds a full page when size already fits exactly. With 4096-byte
    // pages, 5000 gives 5000 + 4096 - 904 = 8192, 4096 gives 8192 and 0 gives 4096, so the usable
    // part is never empty. The 64-bit type keeps sizes near 2^32 from wrapping.
    const std::uint64_t aligned = size + page - size % page;
    if (logTarget) {
        LogLine(logTarget, 7) << "!!! AllocateDataSegment Size=" << size << " page_size=" << page
                              << " ost=" << size % page;
        LogLine(logTarget, 7) << "!!! AllocateDataSegment align_size=" << aligned;
    }
    // Fresh anonymous pages are zero-filled.
    void* block = mmap(nullptr, aligned + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        if (logTarget)
            LogLine(logTarget, 7) << "!!! AllocateDataSegment error";
        return nullptr;
    }
    // An access that runs past the rounded size faults here instead of reaching a neighbouring
    // mapping. An overrun that stays in the padding of the last page is not noticed.
    if (mprotect(static_cast<char*>(block) + aligned, page, PROT_NONE) != 0) {
        if (logTarget)
            LogLine(logTarget, 7) << "!!! AllocateDataSegment  protect page mprotect errjno";
        munmap(block, aligned + page);
        return nullptr;
    }
    // Ownership passes to m_blocks, and the destructor unmaps the block with this full length.
    m_blocks.push_back({block, std::size_t(aligned + page)});
    return block;
}

void* VidavEzu::copyToDataSegment(const std::vector<std::uint8_t>& bytes)
{
    // AllocateDataSegment takes 32 bits; a larger size would be cut down by the cast and the copy
    // would overrun the block.
    if (bytes.size() > UINT32_MAX)
        return nullptr;
    void* block = AllocateDataSegment(std::uint32_t(bytes.size()));
    // An empty vector still gets a block, but its data() may be null, which memcpy must not be
    // given.
    if (block && !bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

bool VidavEzu::PrepareMemory()
{
    std::cout << "PrepareMemory()" << std::endl;
    for (const auto& root : rootVars) {
        // A root variable without a type counts as size -1 and fails like one whose size is
        // unknown.
        const std::int32_t size = root.second ? root.second->byteSize() : -1;
        if (size < 0)
            return false;
        // Module data kept across runs keeps its blocks, so extern values
        // whose initialiser already ran are not lost.
        const auto kept = externVariables.find(root.first);
        if (kept != externVariables.end() && kept->second.address && kept->second.size == size)
            continue;
        void* block = AllocateDataSegment(std::uint32_t(size));
        if (!block)
            return false;
        externVariables[root.first] = {reinterpret_cast<std::uintptr_t>(block), size};
        // A fresh block has its initialiser run again.
        createdExterns.erase(root.first);
    }
    // Comes after the loop above because prepareIdentifier takes its addresses from
    // externVariables.
    for (const auto& object : objectsByIdent) {
        if (!prepareIdentifier(object.first, *object.second))
            return false;
    }
    std::cout << "PrepareMemory end()" << std::endl;
    return true;
}

bool VidavEzu::prepareIdentifier(const std::string& path, ExternVars& entry)
{
    std::vector<std::string> parts = splitMemberPath(path);
    // The first part may carry an index: "arr[3]" gives "arr", and a part without a bracket is
    // taken whole because find returns npos.
    const std::string rootName = parts.front().substr(0, parts.front().find('['));
    const auto root = rootVars.find(rootName);
    const auto block = externVariables.find(rootName);
    if (root == rootVars.end() || !root->second || block == externVariables.end())
        return false;
    const TypeDescription& rootType = *root->second;
    // The first part of an array root still holds the index needed to pick the element, so it
    // stays; otherwise it is just the root's name.
    if (rootType.category != TypeDescription::Array)
        parts.erase(parts.begin());
    const std::int32_t offset = rootType.offsetOfPath(parts, 0);
    if (offset < 0)
        return false;
    entry.address = block->second.address + std::uint32_t(offset);

    const TypeMember* member = rootType.memberAtPath(parts);
    if (!member) {
        std::cout << "Error prepare memory ";
        for (const std::string& part : parts)
            std::cout << part << ".";
        std::cout << std::endl;
        return false;
    }
    // Tag writes through this identifier must stay inside the root's block.
    Bounds bounds;
    bounds.checkAddresses = true;
    bounds.start = block->second.address;
    bounds.end = block->second.address + std::uint32_t(block->second.size);
    const std::int32_t memberSize = member->type ? member->type->byteSize() : -1;
    // In a block of 100 bytes a member at offset 96 may take 4 bytes but not 8.
    if (memberSize < 0 || entry.address + std::uint32_t(memberSize) > bounds.end)
        return false;
    // A scalar identifier needs no leaves; its own address is enough.
    if (member->type->category != TypeDescription::Scalar) {
        prepareLeavesAt(std::string(), entry.index, entry.leaves, entry.address, *member, 0, bounds);
        if (bounds.failed)
            return false;
    }
    return true;
}

// Lays out leaves at an address the caller vouches for: the default Bounds checks no block, though
// the limits on depth, steps and leaves still hold. Null means either failure or a member that is
// not a scalar.
std::shared_ptr<ExternVars> VidavEzu::prepareLeaves(const std::string& prefix,
                                                    std::map<std::string, std::int32_t>& index,
                                                    std::vector<std::shared_ptr<ExternVars>>& leaves,
                                                    std::uintptr_t address, const TypeMember& member)
{
    Bounds bounds;
    return prepareLeavesAt(prefix, index, leaves, address, member, 0, bounds);
}

std::shared_ptr<ExternVars> VidavEzu::prepareLeavesAt(const std::string& prefix,
                                                      std::map<std::string, std::int32_t>& index,
                                                      std::vector<std::shared_ptr<ExternVars>>& leaves,
                                                      std::uintptr_t address, const TypeMember& member, int depth,
                                                      Bounds& bounds)
{
    const TypeDescription* type = member.type.get();
    if (bounds.failed)
        return nullptr;
    // Together these stop a type that contains itself or fans out without end; failed then unwinds
    // the whole recursion.
    if (!type || depth > TypeDescription::MaxDepth || ++bounds.steps > MaxSteps) {
        bounds.failed = true;
        return nullptr;
    }
    if (type->category == TypeDescription::Array) {
        const TypeDescription* element = type->elementType();
        const std::int32_t elementSize = element ? element->byteSize() : -1;
        if (elementSize < 0) {
            bounds.failed = true;
            return nullptr;
        }
        char format[32];
        // Pads indices to the width of the high bound: 12 has two digits, the format becomes
        // "[%02d]" and index 7 reads "[07]".
        std::snprintf(format, sizeof format, "[%%0%dd]", decimalDigits(type->highBound));
        const std::string base = prefix.empty() ? std::string(".") : prefix;
        // The counter is 64 bits wide so that the loop also ends when highBound is the largest
        // int32.
        for (std::int64_t i = type->lowBound; i <= type->highBound; ++i) {
            char text[48];
            std::snprintf(text, sizeof text, format, int(i));
            const std::string name = lowerAscii(base + text);
            // Taken before descending, so it is the position of the first leaf the element adds.
            // For elements of two scalars each, the first two names get positions 0 and 2.
            const std::int32_t first = std::int32_t(leaves.size());
            std::shared_ptr<ExternVars> sub =
                prepareLeavesAt(name, index, leaves, address, type->members.front(), depth + 1, bounds);
            if (bounds.failed)
                return nullptr;
            if (sub)
                sub->address = address;
            address += std::uint32_t(elementSize);
            index[name] = first;
        }
        return nullptr;
    }
    if (type->category == TypeDescription::Structure) {
        // Such a structure is indexed under its own name: the prefix itself leads to the scalar
        // member "value". Its other scalar members still get leaves, but no name in index.
        const bool ttag = type->name.compare(0, 5, "ttag_") == 0;
        for (const TypeMember& m : type->members) {
            const std::uintptr_t at = address + std::uintptr_t(m.offset);
            const std::string name = lowerAscii(prefix + "." + m.ident);
            const std::int32_t first = std::int32_t(leaves.size());
            std::shared_ptr<ExternVars> sub = prepareLeavesAt(name, index, leaves, at, m, depth + 1, bounds);
            if (bounds.failed)
                return nullptr;
            // Arrays and structures return null; they have entered their names in index
            // themselves.
            if (!sub)
                continue;
            sub->address = at;
            if (!ttag)
                index[name] = first;
            else if (lowerAscii(m.ident) == "value")
                index[prefix] = first;
        }
        return nullptr;
    }
    if (std::int64_t(leaves.size()) >= MaxLeaves) {
        bounds.failed = true;
        return nullptr;
    }
    if (bounds.checkAddresses) {
        // A leaf outside the block only comes from a damaged document.
        const std::int32_t size = type->byteSize();
        // The lower test catches a negative member offset, which wraps or moves the address below
        // the block.
        if (address < bounds.start || size < 0 || address + std::uint32_t(size) > bounds.end) {
            bounds.failed = true;
            return nullptr;
        }
    }
    // Returned without an address; the calling level fills it in.
    auto leaf = std::make_shared<ExternVars>();
    leaves.push_back(leaf);
    return leaf;
}
