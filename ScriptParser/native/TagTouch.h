#pragma once

// Tag-write instrumentation of a lowered module: a call of the runtime's
// tag_touch(address, size) before every store and memcpy, memmove or memset
// whose destination may lie outside the stack, the module's constants and
// globals, and the runtime's heap blocks. The module's data layout must be
// the target's.

namespace llvm {
class Module;
}

namespace TagTouch {

// The number of calls inserted; 0, with the module unchanged, when it has
// no tag_touch taking a pointer and an integer.
int instrument(llvm::Module* module);

} // namespace TagTouch
