#pragma once

// Memory handed to compiled scripts by the runtime: the script memory blocks
// (released together when the next main starts), the long-lived blocks of
// extern initialisers, and the change notification of written ranges.
//
// Blocks never move: a script keeps the address it was given and the
// runtime resizes the block in place. A block from allocateBlock (the
// mem_alloc entry) has room to grow to at least MinimumCapacity bytes;
// a text the runtime itself returns has exactly its own size (at least, when
// it takes the room of a text given back).

#include <cstddef>
#include <cstdint>

namespace ScriptMemory {

constexpr std::size_t MinimumCapacity = std::size_t(1) << 20;

// A zero-filled block of size bytes; the initialiser kind while the extern
// initialiser mode is on. Raises a runtime error when no block can be made.
void* allocateBlock(std::uint32_t size);

// A new block holding length bytes of text and a terminating zero byte,
// exactly that big. A null text with length 0 gives the empty text.
char* allocateText(const char* text, std::size_t length);
char* allocateText(const char* text);
// A text block of length bytes and the terminating zero byte, for the
// caller to fill.
char* allocateTextSpace(std::size_t length);

// Gives back a text block that allocateText or allocateTextSpace made: its room
// serves a later text. False, and nothing done, for any other address (a
// mem_alloc block, a text given back already, null).
bool releaseText(void* address);

// Sets the size of the block registered at address: bytes past the old size
// read zero, bytes past the new size are dropped. False when address is no
// block's start or the block cannot grow that far in place.
bool resizeBlock(void* address, std::uint32_t size);

// Size and room of the block registered at address; false when none is.
bool blockSize(const void* address, std::size_t& size, std::size_t& capacity);

// Releases every script block (not the initialiser ones). Called before a
// module's main starts.
void releaseScriptBlocks();

std::size_t scriptBlockCount();
std::size_t initializerBlockCount();

bool externInitializerMode();
void setExternInitializerMode(bool on);

// Reports [address, address + size) to the running module's data when one
// is current, the initialiser mode is off and size > 0.
void notifyChange(void* address, std::int64_t size);

} // namespace ScriptMemory
