/*
 * Works on raw bytes for compiled scripts: copying, comparing and combining ranges, heap blocks,
 * and moving ranges to and from files. The bitwise operations and the file read report the range
 * they changed through ScriptMemory::notifyChange, while tag_touch and tag_save let the script
 * report or save its own stores. File failures come back as return values, with a console line
 * when writing fails; a division by zero ends the script.
 */
#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"

#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

// Byte ranges, the C heap, change notifications of tag memory and whole
// files of compiled scripts. A negative or zero byte count does nothing.

namespace {

// Keeps a null name away from fopen and from stream output, where a null char pointer is
// undefined.
const char* textOf(const char* text)
{
    return text ? text : "";
}

void memmoveEntry(std::int8_t* dst, std::int8_t* src, std::int32_t size)
{
    // The test comes before the cast to size_t, which would turn a negative size into a huge one.
    // memmove allows the ranges to overlap.
    if (size > 0)
        std::memmove(dst, src, std::size_t(size));
}

void memsetEntry(std::int8_t* dst, std::int8_t value, std::int32_t size)
{
    // The fill byte is taken as a bit pattern: -1 fills with 0xFF.
    if (size > 0)
        std::memset(dst, static_cast<unsigned char>(value), std::size_t(size));
}

// Only the low 32 bits of the length count.
bool memCmpEntry(std::uint8_t* a, std::uint8_t* b, std::int64_t size)
{
    const std::uint32_t n = std::uint32_t(std::uint64_t(size));
    // An empty range counts as equal, and the test also keeps memcmp from being called with
    // pointers that may be null.
    return n == 0 || std::memcmp(a, b, n) == 0;
}

bool memCheckZeroEntry(std::uint8_t* buffer, std::int64_t size)
{
    // Gives true at the first non-zero byte, so false means that the range is all zero or empty.
    for (std::int64_t i = 0; i < size; ++i) {
        if (buffer[i])
            return true;
    }
    return false;
}

// Byte by byte in increasing order: a destination may overlap a source.
void memNotEntry(std::uint8_t* src, std::int64_t size, std::uint8_t* dst)
{
    for (std::int64_t i = 0; i < size; ++i)
        dst[i] = std::uint8_t(~src[i]);
    // The change is reported after the last byte is written, so the range is complete by then.
    ScriptMemory::notifyChange(dst, size);
}

void memXorEntry(std::uint8_t* a, std::uint8_t* b, std::int64_t size, std::uint8_t* dst)
{
    // Both source bytes are read before the destination byte at the same index is written, so dst
    // may be a or b itself. If dst lies one byte after a, later steps read results already
    // written.
    for (std::int64_t i = 0; i < size; ++i)
        dst[i] = std::uint8_t(a[i] ^ b[i]);
    ScriptMemory::notifyChange(dst, size);
}

void memAndEntry(std::uint8_t* a, std::uint8_t* b, std::int64_t size, std::uint8_t* dst)
{
    for (std::int64_t i = 0; i < size; ++i)
        dst[i] = std::uint8_t(a[i] & b[i]);
    ScriptMemory::notifyChange(dst, size);
}

void memOrEntry(std::uint8_t* a, std::uint8_t* b, std::int64_t size, std::uint8_t* dst)
{
    for (std::int64_t i = 0; i < size; ++i)
        dst[i] = std::uint8_t(a[i] | b[i]);
    ScriptMemory::notifyChange(dst, size);
}

void* mallocEntry(std::uint64_t size)
{
    // The block belongs to the script, which has to hand it to the free entry. On failure it gets
    // null after the message.
    void* block = std::malloc(std::uint32_t(size));
    if (!block)
        std::cout << "in_malloc error in allocate bytes size=" << std::int64_t(size) << '\n' << std::flush;
    return block;
}

void freeEntry(void* p)
{
    // A null pointer is allowed and does nothing.
    std::free(p);
}

// Compiled code calls this after every store into tag memory: leave early
// when no host follows the changes.
void tagTouchEntry(std::uint8_t* p, std::int64_t size)
{
    const VidavEzu* data = currentVidavEzu;
    if (data && data->onTouchMemory)
        ScriptMemory::notifyChange(p, size);
}

void tagSaveEntry(std::uint8_t* p, std::int64_t size)
{
    // A save needs a module, a positive size and a run outside extern initializer mode; otherwise
    // the call is dropped without an answer to the script.
    if (currentVidavEzu && !ScriptMemory::externInitializerMode() && size > 0)
        currentVidavEzu->saveTag(p, size);
}

void printBuffer(const void* buffer)
{
    // std::hex stays set on the stream, so std::dec must follow or the sizes printed next would
    // appear in hexadecimal.
    std::cout << std::hex << reinterpret_cast<std::uintptr_t>(buffer) << std::dec;
}

bool saveToFileEntry(const char* fileName, bool append, void* buffer, std::uint64_t size)
{
    const char* name = textOf(fileName);
    std::FILE* file = std::fopen(name, append ? "ab" : "wb");
    if (!file) {
        // errno is copied at once, because the output below may change it before strerror is
        // called.
        const int error = errno;
        std::cout << "in_save_to_file fopen error fileName='" << name << "' buffer(hex)=";
        printBuffer(buffer);
        std::cout << " size=" << size << " StrError=" << std::strerror(error) << '\n' << std::flush;
        return false;
    }
    const std::uint32_t wanted = std::uint32_t(size);
    // A null buffer writes nothing rather than reading address 0.
    const std::size_t written = buffer && wanted ? std::fwrite(buffer, 1, wanted, file) : 0;
    // Bytes lost when the stream is flushed count as not written.
    const bool closed = std::fclose(file) == 0;
    // The count is compared with the full requested size. A null buffer with size 10 writes 0
    // bytes and gives false, while size 0 succeeds and, without append, leaves an empty file.
    if (std::uint64_t(written) < size || !closed) {
        std::cout << "in_save_to_file fwrite error fileName='" << name << "' buffer(hex)=";
        printBuffer(buffer);
        std::cout << " size=" << size << " write bytes=" << written << " sizeof pointer=" << sizeof(void*) << '\n'
                  << std::flush;
        return false;
    }
    return true;
}

std::int64_t readFromFileEntry(const char* fileName, std::uint64_t maxSize, void* buffer)
{
    std::FILE* file = std::fopen(textOf(fileName), "rb");
    // -1 means that the file could not be opened. An empty file or a null buffer gives 0.
    if (!file)
        return -1;
    const std::uint32_t wanted = std::uint32_t(maxSize);
    const std::size_t count = buffer && wanted ? std::fread(buffer, 1, wanted, file) : 0;
    std::fclose(file);
    // Reports the bytes actually read, not the room offered: a 10-byte file read with a maximum of
    // 100 reports and returns 10.
    ScriptMemory::notifyChange(buffer, std::int64_t(count));
    return std::int64_t(count);
}

// The text of the VM's runtime error for the same division.
void divisionByZeroEntry()
{
    // Does not return, so the script cannot carry on with a quotient.
    raiseEntryError("Division by zero.");
}

} // namespace

void provideMemoryEntries()
{
    CoreStandartLibrary::provideAddress("memmove", entryAddress(memmoveEntry));
    CoreStandartLibrary::provideAddress("memset", entryAddress(memsetEntry));
    CoreStandartLibrary::provideAddress("mem_cmp", entryAddress(memCmpEntry));
    CoreStandartLibrary::provideAddress("mem_check_zero", entryAddress(memCheckZeroEntry));
    CoreStandartLibrary::provideAddress("mem_not", entryAddress(memNotEntry));
    CoreStandartLibrary::provideAddress("mem_xor", entryAddress(memXorEntry));
    CoreStandartLibrary::provideAddress("mem_and", entryAddress(memAndEntry));
    CoreStandartLibrary::provideAddress("mem_or", entryAddress(memOrEntry));
    CoreStandartLibrary::provideAddress("division_by_zero", entryAddress(divisionByZeroEntry));
    CoreStandartLibrary::provideAddress("malloc", entryAddress(mallocEntry));
    CoreStandartLibrary::provideAddress("free", entryAddress(freeEntry));
    CoreStandartLibrary::provideAddress("tag_touch", entryAddress(tagTouchEntry));
    CoreStandartLibrary::provideAddress("tag_save", entryAddress(tagSaveEntry));
    CoreStandartLibrary::provideAddress("savetofile", entryAddress(saveToFileEntry));
    CoreStandartLibrary::provideAddress("readfromfile", entryAddress(readFromFileEntry));
}
