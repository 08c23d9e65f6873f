#pragma once

// Extension of small integer arguments and results at the C calling
// convention of the controller's processor, as clang marks them: without
// zeroext/signext on a declaration, C code on x86-64 and AArch64 reads the
// undefined upper bits of a register.

#include <string>
#include <vector>

namespace llvm {
class Function;
}

namespace NativeAbi {

enum class Extension { None, Zero, Sign };

// How a value of the type code (bool, 8- and 16-bit integers) passed or
// returned by value is extended on the target triple; None for other codes.
Extension extensionOf(int typeCode, const std::string& triple);

// Marks the function's result and parameters for its module's triple.
// A code of -1 stands for a value that is not extended (an address).
void markExtensions(llvm::Function* function, int resultCode, const std::vector<int>& paramCodes);

} // namespace NativeAbi
