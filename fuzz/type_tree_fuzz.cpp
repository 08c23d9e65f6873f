// Reads arbitrary bytes as a YAML-subset document and then as a type
// description tree, as the loader of compiled modules does. A description
// that was read must write a tree that reads back into an equal description,
// and its counts must never go negative.
#include "FuzzDocument.h"
#include "types/TypeDef.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtQVariant doc;
    if (!documentFromYamlBytes(data, size, doc))
        return 0;
    const std::unique_ptr<TypeDef> type = TypeDef::readTree(doc);
    if (!type)
        return 0;

    if (type->valueCount() < 0 || type->scalarCount() < 0)
        __builtin_trap();
    (void)type->arrayLength();
    (void)type->slotRuns();

    const std::unique_ptr<TypeDef> again = TypeDef::readTree(type->writeTree());
    if (!again || !again->equals(type.get()))
        __builtin_trap();

    // Expanding a type slot by slot is bounded by its callers' size check.
    if (type->scalarCount() <= 4096) {
        (void)type->slotKinds();
        (void)type->attributePaths(1, QStringLiteral("v"));
        ExtQVariant node;
        ExtQVariant types;
        (void)type->describeInstance(node, types, 1);
    }
    return 0;
}
