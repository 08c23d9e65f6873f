#pragma once

// The protocol registry: a shared-memory table, filled by the runtime server
// (or anything else), that maps protocol names to the CORBA IORs of their
// VelmarProtocols objects. Layout: a 48-byte header, then up to 60 slots of
// a 256-byte name and a 2048-byte IOR text, both zero-terminated.
//
// Readers hold a shared flock on the object while they read; writers take
// it exclusively.

#include <cstddef>
#include <string>

namespace ProtocolRegistry {

constexpr std::size_t HeaderSize = 48;
constexpr std::size_t NameSize = 256;
constexpr std::size_t IorSize = 2048;
constexpr std::size_t SlotSize = NameSize + IorSize;
constexpr std::size_t SlotCount = 60;
constexpr std::size_t SegmentSize = HeaderSize + SlotCount * SlotSize;

constexpr const char* DefaultName = "/VelmarProtocolRegistry";

// The object's name: VELMAR_SCRIPT_PROTOCOL_REGISTRY, or DefaultName.
std::string objectName();

// The IOR text of the protocol in these segment bytes; empty when none.
// Slots are read in order up to the first empty IOR; only whole slots inside
// size count, and a field without its zero ends at the field's end.
std::string lookup(const unsigned char* data, std::size_t size, const std::string& protocol);

// Looks the protocol up in the shared object under its lock. No object (or
// one that cannot be read) gives the empty text.
std::string find(const std::string& protocol);

} // namespace ProtocolRegistry
