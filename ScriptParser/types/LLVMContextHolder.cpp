#include "types/LLVMContextHolder.h"

#include <atomic>

namespace {

std::atomic<llvm::LLVMContext *> g_context{nullptr};
std::atomic<std::uint64_t> g_generation{0};

} // namespace

void LLVMContextHolder::setContext(llvm::LLVMContext *context)
{
    // Generation first: a reader that sees the new context never pairs it
    // with the old generation.
    if (context)
        g_generation.fetch_add(1);
    g_context.store(context);
}

llvm::LLVMContext *LLVMContextHolder::context()
{
    return g_context.load();
}

std::uint64_t LLVMContextHolder::generation()
{
    return g_generation.load();
}

llvm::LLVMContext *currentLLVMContext()
{
    return LLVMContextHolder::context();
}
