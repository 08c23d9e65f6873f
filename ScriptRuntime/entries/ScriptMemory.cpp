/*
 * Serves script memory from large reserved address ranges, so a block keeps its address while its
 * size changes. Two pools exist; the initializer mode picks one for each new block, while lookups
 * by address search the script pool first and then the other. Within a pool, slot regions hold
 * growable blocks found through a side table, and text regions hold packed texts found through a
 * bitmap of starts. Both kinds are carved off the end of the newest region; given-back texts are
 * also reused through free lists. Releasing the script pool ends all its blocks together.
 */
#include "entries/ScriptMemory.h"
#include "entries/EntryFamilies.h"

#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"

#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>

namespace ScriptMemory {

namespace {

constexpr std::size_t SlotSize = MinimumCapacity;
constexpr std::size_t TextAlign = 16;
constexpr std::size_t TextHeader = 16;
constexpr std::size_t MaxRegions = 64;
// Up to this many bytes of a text region stay backed across a release; pages past it go back to
// the system.
constexpr std::size_t KeptTextBytes = std::size_t(64) << 20;

// Address space reserved without committing it: pages are backed as they are
// touched and read zero until then.
struct Mapping
{
    char* base = nullptr;
    std::size_t length = 0;

    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (base)
            ::munmap(base, length);
    }

    // Tries length, then smaller halves down to minimum.
    bool reserve(std::size_t wanted, std::size_t minimum)
    {
        // With wanted at 64 GiB the tries are 64, 32, 16 GiB and so on, stopping once the size
        // falls below minimum. On success length holds what was really obtained, so callers must
        // size their tables from it.
        for (std::size_t size = wanted; size >= minimum && size > 0; size /= 2) {
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p != MAP_FAILED) {
                base = static_cast<char*>(p);
                length = size;
                return true;
            }
        }
        return false;
    }

    // Gives the pages of [0, used) back; they read zero afterwards.
    void discard(std::size_t used)
    {
        // Private anonymous pages are refilled with zeros on the next touch, which is what lets
        // slot blocks be handed out zero-filled without a memset.
        if (base && used)
            ::madvise(base, used, MADV_DONTNEED);
    }
};

// Blocks of the mem_alloc entry, each in a run of whole slots so it can
// grow in place.
struct SlotRegion
{
    struct Slot
    {
        std::size_t size = 0;
        std::size_t capacity = 0; // 0: no block starts here
        // The largest size the block has had. It does not drop when the block shrinks, so a later
        // growth knows which bytes may be stale.
        std::size_t touched = 0;  // bytes that may be non-zero
    };

    Mapping memory;
    std::vector<Slot> slots;
    // Index of the first slot not handed out yet; slots are not reused singly, so this moves only
    // forward until a release.
    std::size_t next = 0;

    std::size_t slotCount() const { return memory.length / SlotSize; }
};

// Texts the runtime returns, packed one after another, each behind a header.
struct TextRegion
{
    struct Header
    {
        std::uint64_t size;
        std::uint64_t capacity;
    };

    Mapping memory;
    // One bit per TextAlign bytes: a text starts there.
    Mapping starts;
    // Bytes taken from the start of the region, headers and padding included. Addresses at or past
    // it belong to no text.
    std::size_t used = 0;

    bool isStart(std::size_t offset) const
    {
        // Offset 144 gives bit 9, which is bit 1 of byte 1.
        const std::size_t bit = offset / TextAlign;
        return (reinterpret_cast<const std::uint8_t*>(starts.base)[bit / 8] >> (bit % 8)) & 1;
    }
    void markStart(std::size_t offset)
    {
        const std::size_t bit = offset / TextAlign;
        reinterpret_cast<std::uint8_t*>(starts.base)[bit / 8] |= std::uint8_t(1u << (bit % 8));
    }
    void clearStart(std::size_t offset)
    {
        const std::size_t bit = offset / TextAlign;
        reinterpret_cast<std::uint8_t*>(starts.base)[bit / 8] &= std::uint8_t(~(1u << (bit % 8)));
    }
};

struct Pool
{
    Pool(std::size_t slotBytes, std::size_t textBytes) : slotRegionBytes(slotBytes), textRegionBytes(textBytes) {}

    std::size_t slotRegionBytes;
    std::size_t textRegionBytes;
    std::vector<std::unique_ptr<SlotRegion>> slotRegions;
    std::vector<std::unique_ptr<TextRegion>> textRegions;
    // Released texts by room: list k holds rooms of at least TextAlign << k bytes.
    std::vector<std::vector<char*>> freeTexts;
    // Live blocks of both kinds. Giving back a text lowers it; a slot block counts until the pool
    // is released.
    std::size_t blocks = 0;

    void release()
    {
        // The first region of each kind is kept for the next run.
        if (slotRegions.size() > 1)
            slotRegions.resize(1);
        if (textRegions.size() > 1)
            textRegions.resize(1);
        for (auto& r : slotRegions) {
            // This has to run before next is reset, since next tells how much of the region was in
            // use.
            r->memory.discard(r->next * SlotSize);
            std::fill(r->slots.begin(), r->slots.begin() + std::ptrdiff_t(r->next), SlotRegion::Slot());
            r->next = 0;
        }
        // Texts are written whole when made, so their pages need no zeroing:
        // the first ones stay backed for the next run.
        for (auto& r : textRegions) {
            if (r->used > KeptTextBytes)
                ::madvise(r->memory.base + KeptTextBytes, r->used - KeptTextBytes, MADV_DONTNEED);
            // The bitmap needs one byte per 128 bytes of text, and the extra byte covers a partly
            // used last one. For the full 64 MiB that is 524,289 bytes. Leftover bits would make
            // stale addresses look like live texts.
            std::memset(r->starts.base, 0, std::min(r->used, KeptTextBytes) / TextAlign / 8 + 1);
            if (r->used > KeptTextBytes)
                r->starts.discard(r->used / TextAlign / 8 + 1);
            r->used = 0;
        }
        // The lists point into the regions just emptied; a kept entry would hand out room that
        // overlaps new texts.
        freeTexts.clear();
        blocks = 0;
    }
};

struct State
{
    // These sizes are what a new region asks for first; reserve settles for less when the system
    // refuses, and a larger single block raises the request.
    Pool script{std::size_t(64) << 30, std::size_t(4) << 30};
    Pool initializer{std::size_t(4) << 30, std::size_t(1) << 30};
    bool initializerMode = false;
};

// A plain object, not a function-local static: the change notification
// reads the mode on every call and should not pay for a guard.
State g_state;

inline State& state()
{
    return g_state;
}

Pool& activePool()
{
    State& s = state();
    return s.initializerMode ? s.initializer : s.script;
}

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

void* allocateSlots(Pool& pool, std::size_t size)
{
    // Anything up to 1 MiB, zero included, takes one slot. A larger block gets twice its size as
    // room to grow: 1,500,000 bytes double to 3,000,000 and round up to three slots, 3,145,728
    // bytes.
    const std::size_t capacity = size <= SlotSize ? SlotSize : roundUp(size * 2, SlotSize);
    const std::size_t count = capacity / SlotSize;
    SlotRegion* region = pool.slotRegions.empty() ? nullptr : pool.slotRegions.back().get();
    // The newest region alone is tried, so slots left at the end of an older one stay unused.
    if (!region || region->slotCount() - region->next < count) {
        if (pool.slotRegions.size() >= MaxRegions)
            return nullptr;
        auto fresh = std::make_unique<SlotRegion>();
        const std::size_t wanted = std::max(pool.slotRegionBytes, capacity);
        if (!fresh->memory.reserve(wanted, capacity))
            return nullptr;
        // One record per slot, 65,536 for a full 64 GiB region. The table is not resized later, so
        // pointers to its records hold while the region lives.
        fresh->slots.resize(fresh->slotCount());
        pool.slotRegions.push_back(std::move(fresh));
        region = pool.slotRegions.back().get();
    }
    // Just the first slot of the run gets a record. The others keep capacity 0, which is how find
    // rejects an address inside a large block.
    SlotRegion::Slot& slot = region->slots[region->next];
    slot.size = size;
    slot.capacity = capacity;
    slot.touched = size;
    char* address = region->memory.base + region->next * SlotSize;
    region->next += count;
    ++pool.blocks;
    return address;
}

// The free list a released room of room bytes goes to, and the first one whose
// rooms all hold size bytes.
std::size_t freeListOf(std::size_t room)
{
    std::size_t k = 0;
    while ((TextAlign << (k + 1)) <= room)
        ++k;
    return k;
}

std::size_t freeListFor(std::size_t size)
{
    std::size_t k = 0;
    while ((TextAlign << k) < size)
        ++k;
    return k;
}

// Checks the range alone; the caller still has to test the start bit before trusting the address
// as a text.
TextRegion* textRegionOf(Pool& pool, const char* block)
{
    for (auto& r : pool.textRegions) {
        if (block >= r->memory.base + TextHeader && block < r->memory.base + r->used)
            return r.get();
    }
    return nullptr;
}

// A released text's room of at least size bytes, marked as a text again; null when none.
char* reuseText(Pool& pool, std::size_t size)
{
    // Looks at the best list and the next one. A 20-byte request may take a room from list 1 or 2,
    // so below 128 bytes, and leaves larger rooms for longer texts.
    for (std::size_t k = freeListFor(size); k < pool.freeTexts.size() && k <= freeListFor(size) + 1; ++k) {
        std::vector<char*>& list = pool.freeTexts[k];
        if (list.empty())
            continue;
        char* block = list.back();
        list.pop_back();
        // The region is found without a null check because a block gets on a list only after
        // releaseText located it, and release empties the lists before its region could be
        // refilled.
        TextRegion* region = textRegionOf(pool, block);
        region->markStart(std::size_t(block - region->memory.base));
        return block;
    }
    return nullptr;
}

// A text block of length bytes and the zero byte; its bytes are copied from
// text when given, else left for the caller to fill.
char* allocateTextIn(Pool& pool, const char* text, std::size_t length)
{
    const std::size_t size = length + 1;
    if (char* block = reuseText(pool, size)) {
        TextRegion::Header h;
        std::memcpy(&h, block - TextHeader, sizeof h);
        h.size = size;
        // The old capacity may be up to 15 bytes short of the room. A 20-byte text sits in a
        // 32-byte room, so a 30-byte one may follow it there and raises the capacity to 30.
        h.capacity = std::max<std::size_t>(h.capacity, size); // still within the room
        std::memcpy(block - TextHeader, &h, sizeof h);
        if (length && text)
            std::memcpy(block, text, length);
        block[length] = 0;
        ++pool.blocks;
        return block;
    }
    // A size of 20 takes 16 + 32 = 48 bytes. Rounding keeps each header and block on a 16-byte
    // boundary, as the bitmap requires.
    const std::size_t need = TextHeader + roundUp(size, TextAlign);
    TextRegion* region = pool.textRegions.empty() ? nullptr : pool.textRegions.back().get();
    if (!region || region->memory.length - region->used < need) {
        if (pool.textRegions.size() >= MaxRegions)
            return nullptr;
        auto fresh = std::make_unique<TextRegion>();
        const std::size_t wanted = std::max(pool.textRegionBytes, roundUp(need, SlotSize));
        // The bitmap is requested with equal wanted and minimum, since a smaller one could not
        // cover the region. If either reservation fails, fresh unmaps whatever it got.
        if (!fresh->memory.reserve(wanted, roundUp(need, SlotSize))
            || !fresh->starts.reserve(fresh->memory.length / TextAlign / 8 + 1,
                                      fresh->memory.length / TextAlign / 8 + 1))
            return nullptr;
        pool.textRegions.push_back(std::move(fresh));
        region = pool.textRegions.back().get();
    }
    char* header = region->memory.base + region->used;
    char* block = header + TextHeader;
    const TextRegion::Header h{size, size};
    std::memcpy(header, &h, sizeof h);
    if (length && text)
        std::memcpy(block, text, length);
    block[length] = 0;
    region->markStart(std::size_t(block - region->memory.base));
    region->used += need;
    ++pool.blocks;
    return block;
}

// At most one pointer is set; both null means the address starts no live block. They point into
// the pool's own records and are void after its release.
struct Found
{
    SlotRegion::Slot* slot = nullptr;
    TextRegion::Header* header = nullptr;
};

// Regions do not overlap, so the first one containing the address settles the answer, even when no
// block starts there.
Found find(Pool& pool, const void* address)
{
    Found found;
    const auto* p = static_cast<const char*>(address);
    for (auto& r : pool.slotRegions) {
        const char* base = r->memory.base;
        if (p < base || p >= base + r->next * SlotSize)
            continue;
        const std::size_t offset = std::size_t(p - base);
        if (offset % SlotSize == 0 && r->slots[offset / SlotSize].capacity)
            found.slot = &r->slots[offset / SlotSize];
        return found;
    }
    for (auto& r : pool.textRegions) {
        const char* base = r->memory.base;
        if (p < base + TextHeader || p >= base + r->used)
            continue;
        const std::size_t offset = std::size_t(p - base);
        // The start bit is tested first because the bytes before an arbitrary address could be
        // text rather than a header.
        if (offset % TextAlign == 0 && r->isStart(offset))
            found.header = reinterpret_cast<TextRegion::Header*>(const_cast<char*>(p) - TextHeader);
        return found;
    }
    return found;
}

// The mode may have changed since the block was made, so it cannot tell which pool to search.
Found findAnywhere(const void* address)
{
    Found found = find(state().script, address);
    if (!found.slot && !found.header)
        found = find(state().initializer, address);
    return found;
}

void* memAlloc(std::int32_t size)
{
    void* block = allocateBlock(std::uint32_t(size));
    return block;
}

void memRealloc(std::uint8_t* buffer, std::int32_t size)
{
    // A null or unknown address and a size beyond the block's capacity all end in this error; the
    // block itself is left as it was.
    if (!resizeBlock(buffer, std::uint32_t(size)))
        raiseEntryError("Error in realloc");
}

void setExtInitializer()
{
    setExternInitializerMode(true);
}

void freeExtInitializer()
{
    setExternInitializerMode(false);
}

// Compiled code gives back the texts it made for one statement; anything else is left alone.
void memFree(std::uint8_t* text)
{
    releaseText(text);
}

} // namespace

void* allocateBlock(std::uint32_t size)
{
    void* block = allocateSlots(activePool(), size);
    if (!block)
        raiseEntryError("Error in mem_alloc size=" + std::to_string(size));
    return block;
}

char* allocateText(const char* text, std::size_t length)
{
    // A null text counts as empty whatever length says; otherwise the block would expose bytes
    // left by an earlier text in the same room.
    char* block = allocateTextIn(activePool(), text, text ? length : 0);
    if (!block)
        raiseEntryError("Error in mem_alloc size=" + std::to_string(length + 1));
    return block;
}

char* allocateTextSpace(std::size_t length)
{
    char* block = allocateTextIn(activePool(), nullptr, length);
    if (!block)
        raiseEntryError("Error in mem_alloc size=" + std::to_string(length + 1));
    return block;
}

char* allocateText(const char* text)
{
    return allocateText(text, text ? std::strlen(text) : 0);
}

bool releaseText(void* address)
{
    if (!address)
        return false;
    char* block = static_cast<char*>(address);
    // The text goes back to the pool it came from, whichever mode is on now.
    for (Pool* pool : {&state().script, &state().initializer}) {
        TextRegion* region = textRegionOf(*pool, block);
        if (!region)
            continue;
        const std::size_t offset = std::size_t(block - region->memory.base);
        // A cleared bit means the text was given back already. Listing its room twice would let
        // two later texts share it.
        if (offset % TextAlign != 0 || !region->isStart(offset))
            return false;
        TextRegion::Header h;
        std::memcpy(&h, block - TextHeader, sizeof h);
        region->clearStart(offset);
        // Rounding the capacity recovers the true room: 20 becomes 32, which belongs on list 1.
        const std::size_t k = freeListOf(roundUp(h.capacity, TextAlign));
        if (pool->freeTexts.size() <= k)
            pool->freeTexts.resize(k + 1);
        pool->freeTexts[k].push_back(block);
        --pool->blocks;
        return true;
    }
    return false;
}

bool resizeBlock(void* address, std::uint32_t size)
{
    if (!address)
        return false;
    Found found = findAnywhere(address);
    char* bytes = static_cast<char*>(address);
    if (found.slot) {
        SlotRegion::Slot& slot = *found.slot;
        if (size > slot.capacity)
            return false;
        // Take a block of 100 bytes cut to 40 and then grown to 120: touched is 100, so bytes 40
        // to 99 are cleared, while 100 to 119 were not handed out before and still read zero.
        if (size > slot.size && slot.touched > slot.size)
            std::memset(bytes + slot.size, 0, std::min<std::size_t>(size, slot.touched) - slot.size);
        slot.size = size;
        slot.touched = std::max<std::size_t>(slot.touched, size);
        return true;
    }
    if (found.header) {
        TextRegion::Header h;
        std::memcpy(&h, found.header, sizeof h);
        // A text in fresh room has a capacity equal to its first size, so it can shrink and grow
        // back but not exceed that. One in reused room may have more.
        if (size > h.capacity)
            return false;
        // The block's bytes past its size may hold an earlier, longer text.
        if (size > h.size)
            std::memset(bytes + h.size, 0, size - h.size);
        h.size = size;
        std::memcpy(found.header, &h, sizeof h);
        return true;
    }
    return false;
}

// On false, size and capacity are left unset, so check the result before reading them.
bool blockSize(const void* address, std::size_t& size, std::size_t& capacity)
{
    if (!address)
        return false;
    Found found = findAnywhere(address);
    if (found.slot) {
        size = found.slot->size;
        capacity = found.slot->capacity;
        return true;
    }
    if (found.header) {
        TextRegion::Header h;
        std::memcpy(&h, found.header, sizeof h);
        size = h.size;
        capacity = h.capacity;
        return true;
    }
    return false;
}

void releaseScriptBlocks()
{
    state().script.release();
}

std::size_t scriptBlockCount()
{
    return state().script.blocks;
}

std::size_t initializerBlockCount()
{
    return state().initializer.blocks;
}

bool externInitializerMode()
{
    return state().initializerMode;
}

void setExternInitializerMode(bool on)
{
    state().initializerMode = on;
}

void notifyChange(void* address, std::int64_t size)
{
    if (currentVidavEzu && !state().initializerMode && size > 0)
        currentVidavEzu->touchMemory(address, size);
}

} // namespace ScriptMemory

void provideBlockEntries()
{
    using namespace ScriptMemory;
    CoreStandartLibrary::provideAddress("mem_alloc", entryAddress(memAlloc));
    CoreStandartLibrary::provideAddress("mem_realloc", entryAddress(memRealloc));
    CoreStandartLibrary::provideAddress("mem_free", entryAddress(memFree));
    CoreStandartLibrary::provideAddress("set_extinitializer", entryAddress(setExtInitializer));
    CoreStandartLibrary::provideAddress("free_extinitializer", entryAddress(freeExtInitializer));
}
