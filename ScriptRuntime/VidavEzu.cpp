/*
 * Passes the reports of a running script module on to optional host callbacks, and unmaps the
 * module's data blocks when the object dies. The callbacks run synchronously on the calling
 * thread, and an empty slot turns the report into nothing.
 */
#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"

#include <sys/mman.h>

// Does not own the object; the destructor clears it when it points at the object being destroyed.
VidavEzu* currentVidavEzu = nullptr;

VidavEzu::VidavEzu() = default;

VidavEzu::~VidavEzu()
{
    // Entries must not reach tables that are gone.
    if (currentVidavEzu == this)
        currentVidavEzu = nullptr;
    // The recorded length includes the no-access page at the end. Addresses kept in
    // externVariables or in leaves are dead after this.
    for (const Block& block : m_blocks)
        munmap(block.start, block.length);
}

void VidavEzu::setCoreLibrary(const std::shared_ptr<CoreStandartLibrary>& library)
{
    coreLibrary = library;
}

void VidavEzu::setMessageState(std::uintptr_t self, const std::string& path, bool active)
{
    if (onSetMessageState)
        onSetMessageState(self, path, active);
}

void VidavEzu::setMessageTime(std::uintptr_t self, const std::string& path, std::int64_t time)
{
    if (onSetMessageTime)
        onSetMessageTime(self, path, time);
}

bool VidavEzu::queryPackage(std::int32_t code, ExternVars* package, const std::string& ident)
{
    return onQueryPackage ? onQueryPackage(code, package, ident) : false;
}

// Shares onSendPackage with sendPackageIfChanged; the last argument, false here and true there,
// tells the host which of the two was called.
bool VidavEzu::sendPackage(ExternVars* package, const std::string& ident, std::uint32_t milliseconds)
{
    return onSendPackage ? onSendPackage(package, ident, milliseconds, false) : false;
}

bool VidavEzu::sendPackageIfChanged(ExternVars* package, const std::string& ident, std::uint32_t milliseconds)
{
    return onSendPackage ? onSendPackage(package, ident, milliseconds, true) : false;
}

void VidavEzu::initPackageBuffer(const std::string& channel, const std::string& ident, std::uint32_t count)
{
    if (onInitPackageBuffer)
        onInitPackageBuffer(channel, ident, count);
}

void VidavEzu::setTagTime(std::uintptr_t self, const std::string& name, std::int64_t time)
{
    if (onSetTagTime)
        onSetTagTime(self, name, time);
}

void VidavEzu::setTagUidTime(std::int32_t uid, std::int64_t time)
{
    if (onSetTagUidTime)
        onSetTagUidTime(uid, time);
}

// The result tells the caller whether a host callback exists, not what it did.
int VidavEzu::touchMemory(void* address, std::int64_t byteCount)
{
    if (!onTouchMemory)
        return 0;
    onTouchMemory(address, byteCount);
    return 1;
}

void VidavEzu::saveTag(void* address, std::int64_t byteCount)
{
    if (onSaveTag)
        onSaveTag(address, byteCount);
}
