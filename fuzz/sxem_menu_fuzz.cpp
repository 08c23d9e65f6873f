// Reads arbitrary bytes as the scheme menu file. The tree must stay within
// the depth cap and hold no more entries than the file has lines; writing it
// and reading that back must give the same shape without complaint, and a
// second write/read cycle must write the same bytes.
#include "SchemeMenu.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

struct Walk
{
    int entries = 0;
    int deepest = 0;
};

void walk(const SchemeMenuEntry& e, int depth, Walk& w)
{
    ++w.entries;
    if (depth > w.deepest)
        w.deepest = depth;
    if (depth > kSchemeMenuMaxDepth)
        abort();
    for (const SchemeMenuEntry& c : e.children)
        walk(c, depth + 1, w);
}

bool sameShape(const SchemeMenuEntry& a, const SchemeMenuEntry& b)
{
    if (a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!sameShape(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const SchemeMenuReadResult first = readSchemeMenu(bytes);
    Walk w;
    walk(first.top, 1, w);
    if (w.deepest > kSchemeMenuMaxDepth || w.entries > bytes.count('\n') + 1)
        abort();

    const SchemeMenuWriteResult written = writeSchemeMenu({first.top});
    const SchemeMenuReadResult second = readSchemeMenu(written.bytes);
    if (!second.messages.isEmpty() || !sameShape(first.top, second.top))
        abort();
    const SchemeMenuWriteResult again = writeSchemeMenu({second.top});
    const SchemeMenuWriteResult third = writeSchemeMenu({readSchemeMenu(again.bytes).top});
    if (third.bytes != again.bytes)
        abort();
    return 0;
}
