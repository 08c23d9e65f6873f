#pragma once

#include <cstdint>

namespace llvm {
class LLVMContext;
}

// The LLVM context the native back end builds in. The back end makes one per
// module build and frees it afterwards, while type descriptions outlive it;
// every context handed over gets a new generation number, so a description can
// tell a cache built in an earlier (possibly freed) context from a current one.
class LLVMContextHolder
{
public:
    // Makes context current (null clears it). Every non-null context handed
    // over starts a new generation, even the one already current.
    static void setContext(llvm::LLVMContext *context);
    static llvm::LLVMContext *context();
    // 0 while no context has been handed over yet.
    static std::uint64_t generation();
};

// The context type descriptions build their LLVM types and constants in; null
// while the native back end has none.
llvm::LLVMContext *currentLLVMContext();
