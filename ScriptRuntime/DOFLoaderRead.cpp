// Reading the member "main" of a DOF document into a module descriptor.

#include "DOFLoader.h"
#include "DocumentNodes.h"

#include "JsonTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

using DocumentNodes::itemsOf;
using DocumentNodes::textOf;

namespace {

// ELF symbol type of a function: it lies in the code.
constexpr std::int16_t kFunctionSymbol = 2;

// Floats keep integers exactly only up to 2^53.
constexpr double kExactFloatLimit = 9007199254740992.0;

// Upper-case A to F also gives -1, so hexToBytes refuses a text that uses them.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decimal text, optionally negative; a negative value is kept as its two's
// complement, the way the builder writes negative addends.
bool parseDecimal(std::string_view text, std::uint64_t& out)
{
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Catches both an empty text and a lone minus sign.
    if (text.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With v =
        // 1844674407370955161 a digit 5 still fits and gives 2^64 - 1, while a digit 6 lowers the
        // bound to 1844674407370955160 and fails.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return false;
        v = v * 10 + d;
    }
    // Unsigned subtraction wraps by definition: "-8" ends as 0xFFFFFFFFFFFFFFF8, which a cast to
    // int64 reads as -8 again.
    out = negative ? std::uint64_t(0) - v : v;
    return true;
}

// A 64-bit integer, exactly: absent reads as 0; a float must be whole and
// within 2^53, a text decimal. Anything else fails.
bool readExact(const JsonTree& node, std::uint64_t& out)
{
    if (node.kind != 0)
        return false;
    switch (node.marker) {
    case 'Z':
        out = 0;
        return true;
    case 'I':
        out = std::uint64_t(node.integer);
        return true;
    case 'D':
        if (!std::isfinite(node.number) || std::trunc(node.number) != node.number
            || std::fabs(node.number) > kExactFloatLimit)
            return false;
        // Converting a negative double straight to an unsigned type is undefined, so it goes
        // through int64 first. -8.0 then gives the same bits as the text "-8".
        out = node.number < 0 ? std::uint64_t(std::int64_t(node.number)) : std::uint64_t(node.number);
        return true;
    case 'S':
        return parseDecimal(node.text, out);
    default:
        return false;
    }
}

// The 64-bit pattern is judged as a signed number: -1 arrives as all ones and passes, while
// 4294967295 is refused. On failure out keeps its old value.
bool readInt32(const JsonTree& node, std::int32_t& out)
{
    std::uint64_t v = 0;
    if (!readExact(node, v))
        return false;
    const auto s = std::int64_t(v);
    if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
        return false;
    out = std::int32_t(s);
    return true;
}

// Typed access to the members of a document node. A reader that fails leaves a message in the
// caller's string and returns false, so calls can be chained with || and the chain stops at the
// first failure. The string is held by reference and must outlive the reader.
class ModuleReader
{
public:
    explicit ModuleReader(std::string& error) : m_error(error) {}

    // The constant false lets a caller write "read || fail(...)" as its whole result.
    bool fail(const std::string& what)
    {
        m_error = what;
        return false;
    }

    bool number(const JsonTree& node, const char* key, std::uint64_t& out)
    {
        return readExact(node.value(key), out) || fail(std::string("bad value of ") + key + " ");
    }

    bool int32(const JsonTree& node, const char* key, std::int32_t& out)
    {
        return readInt32(node.value(key), out) || fail(std::string("bad value of ") + key + " ");
    }

    // Decoded bytes are appended to out. When a bad digit turns up midway, the bytes before it
    // stay there, so out is of use only after true.
    bool bytes(const JsonTree& node, const char* key, std::vector<std::uint8_t>& out)
    {
        const JsonTree& text = node.value(key);
        if (text.kind != 0 || (text.marker != 'S' && text.marker != 'Z'))
            return fail(std::string("bad byte text ") + key + " ");
        return DOFLoader::hexToBytes(text.text, out) || fail(std::string("bad byte text ") + key + " ");
    }

    // A list member: absent or null reads as empty; any other shape, or an
    // item that is no map, is a broken module, not an empty list.
    bool list(const JsonTree& node, const char* key, const std::vector<JsonTree>*& out)
    {
        const JsonTree& value = node.value(key);
        // Set before the shape checks, so out is not null even on failure. It points at the node's
        // own items or at the static empty list of itemsOf; nothing is copied, so the document
        // must stay alive while it is used.
        out = &itemsOf(value);
        if (value.kind == 0 && value.marker == 'Z')
            return true;
        if (value.kind != 1)
            return fail(std::string("bad list ") + key + " ");
        for (const JsonTree& item : value.items) {
            if (item.kind != 2)
                return fail(std::string("bad item of ") + key + " ");
        }
        return true;
    }

    // Appends to out and stops at the first bad item. The flag absolute changes one rule: whether
    // an item may leave its destination section empty.
    bool relocations(const JsonTree& node, const char* key, bool absolute, std::vector<DOFRelocation>& out)
    {
        const std::vector<JsonTree>* items = nullptr;
        if (!list(node, key, items))
            return false;
        out.reserve(out.size() + items->size());
        for (const JsonTree& item : *items) {
            DOFRelocation r;
            // One pass over the members: modules carry tens of thousands.
            std::uint64_t addend = 0;
            if (item.kind == 2) {
                for (const auto& member : item.members) {
                    // Hides the parameter key, which list() has already used. Unknown members are
                    // ignored, and of a repeated member the last one counts.
                    const std::string_view key = member.first;
                    const JsonTree& value = member.second;
                    bool ok = true;
                    if (key == "ident")
                        r.ident = textOf(value);
                    else if (key == "type")
                        r.type = textOf(value);
                    else if (key == "DestSectionIdend")
                        r.DestSectionIdend = textOf(value);
                    else if (key == "offset")
                        ok = readExact(value, r.offset) || fail("bad value of offset ");
                    else if (key == "addend")
                        ok = readExact(value, addend) || fail("bad value of addend ");
                    else if (key == "section")
                        ok = readExact(value, r.section) || fail("bad value of section ");
                    if (!ok)
                        return false;
                }
            }
            // The addend was read as a bit pattern so that negative values pass through readExact;
            // the cast restores the sign, "-4" coming back from 0xFFFFFFFFFFFFFFFC.
            r.addend = std::int64_t(addend);
            // Only x86-64 modules run in this process.
            if (r.type.compare(0, 9, "R_X86_64_") != 0)
                return fail("module not built for this host ");
            // A place in a section the loader does not patch would run unpatched.
            const std::string& dest = r.DestSectionIdend;
            // A relative relocation may leave the section name empty, but an absolute one must
            // name a section. Any other name stops the whole load.
            const bool known = DOFSections::isCode(dest) || DOFSections::isUnwind(dest)
                || DOFSections::isDebug(dest) || DOFSections::isRodata(dest) || (!absolute && dest.empty());
            if (!known)
                return fail("relocation for unknown section \"" + dest + "\" ");
            // dest refers into r, so it must not be read after this move.
            out.push_back(std::move(r));
        }
        return true;
    }

    bool symbol(const JsonTree& item, DOFSymbolRef& out)
    {
        out.ident = textOf(item.value("ident"));
        std::int32_t type = 0;
        if (!int32(item, "type", type) || !number(item, "offsetAddr", out.offsetAddr))
            return false;
        out.type = std::int16_t(type);
        return true;
    }

    // Keeps document order and repeated names, unlike symbolMap.
    bool symbolList(const JsonTree& node, const char* key, std::vector<DOFSymbolRef>& out)
    {
        const std::vector<JsonTree>* items = nullptr;
        if (!list(node, key, items))
            return false;
        for (const JsonTree& item : *items) {
            DOFSymbolRef s;
            if (!symbol(item, s))
                return false;
            out.push_back(std::move(s));
        }
        return true;
    }

    // Keyed by the symbol's own ident; of two items with the same ident the later replaces the
    // earlier.
    bool symbolMap(const JsonTree& node, const char* key, std::map<std::string, DOFSymbolRef>& out)
    {
        const std::vector<JsonTree>* items = nullptr;
        if (!list(node, key, items))
            return false;
        for (const JsonTree& item : *items) {
            DOFSymbolRef s;
            if (!symbol(item, s))
                return false;
            // Copied first, because the move below may empty s.ident.
            std::string key = s.ident;
            out[key] = std::move(s);
        }
        return true;
    }

private:
    std::string& m_error;
};

} // namespace

// Decodes text such as "x4889" into 0x48 and 0x89 and appends them to bytes. Empty text and a lone
// "x" both succeed and add nothing; a nonempty text without the leading x fails.
bool DOFLoader::hexToBytes(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    if (text.empty())
        return true;
    if (text[0] != 'x')
        return false;
    text.remove_prefix(1);
    // Half a byte cannot be placed: a cut text is no code.
    if (text.size() % 2 != 0)
        return false;
    bytes.reserve(bytes.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(std::uint8_t(high << 4 | low));
    }
    return true;
}

// Reads the raw parts first and then runs the checks that need several of them at once. descr and
// sections are filled along the way, so after false they may hold part of a module and must not be
// linked.
bool DOFLoader::readModule(const JsonTree& main, DOFDescr& descr, std::vector<DataSection>& sections,
                           std::string& error)
{
    ModuleReader in(error);
    if (main.kind != 2 && !(main.kind == 0 && main.marker == 'Z'))
        return in.fail("bad member main ");
    if (!in.bytes(main, "code_segment", descr.code))
        return false;
    if (!in.int32(main, "CodeSegmentIndex", descr.codeSegmentIndex)
        || !in.int32(main, "RodataSegmentIndex", descr.rodataSegmentIndex))
        return false;
    const std::vector<JsonTree>* data = nullptr;
    if (!in.list(main, "data_segment", data))
        return false;
    std::size_t largestSection = 0;
    for (const JsonTree& item : *data) {
        DataSection section;
        if (!in.bytes(item, "data", section.bytes) || !in.int32(item, "sectNum", section.sectNum))
            return false;
        // A symbol's offset does not say here which data section it belongs to, so the largest one
        // has to serve as the common bound.
        largestSection = std::max(largestSection, section.bytes.size());
        sections.push_back(std::move(section));
    }
    if (!in.relocations(main, "RelocationAbs", true, descr.absRelocations)
        || !in.relocations(main, "RelocationRel", false, descr.relRelocations)
        || !in.symbolList(main, "External", descr.externals)
        || !in.symbolMap(main, "SpecialSym", descr.specialSymbols)
        || !in.symbolList(main, "WeakExternal", descr.weakExternals)
        || !in.symbolMap(main, "Undefined", descr.undefinedSymbols))
        return false;
    // Every address the link computes from a symbol must stay inside the
    // module: a function in the code, anything else in the code or a data
    // section.
    const std::size_t anySection = std::max(descr.code.size(), largestSection);
    // A name also listed in Undefined is defined elsewhere, so its offset says nothing about this
    // module and is not checked. This needs Undefined to have been read already.
    for (const DOFSymbolRef& e : descr.externals) {
        if (descr.undefinedSymbols.count(e.ident))
            continue;
        // With 4096 bytes of code and a largest data section of 65536, a function at offset 5000
        // is refused while any other symbol at 5000 passes. An offset equal to the limit is
        // accepted, so a symbol may mark the end.
        const std::size_t limit = e.type == kFunctionSymbol ? descr.code.size() : anySection;
        if (e.offsetAddr > limit)
            return in.fail("symbol " + e.ident + " outside the module ");
    }
    for (const auto& special : descr.specialSymbols) {
        if (special.second.offsetAddr > anySection)
            return in.fail("symbol " + special.first + " outside the module ");
    }
    // Undefined names are entered here too, which is why the main function is also looked up in
    // undefinedSymbols below. Of repeated names the last offset stays.
    for (const DOFSymbolRef& e : descr.externals)
        descr.externalOffsets[e.ident] = e.offsetAddr;
    const std::string mainFunc = DocumentNodes::textOf(main.value("MainFunc"));
    // A module that names no main function is accepted.
    if (!mainFunc.empty()) {
        const auto entry = descr.externalOffsets.find(mainFunc);
        if (entry == descr.externalOffsets.end() || descr.undefinedSymbols.count(mainFunc))
            return in.fail("main function " + mainFunc + " not in the module ");
        // Stricter than the symbol check above: an entry point needs at least one byte of code, so
        // an offset equal to the code size fails.
        if (entry->second >= descr.code.size())
            return in.fail("main function " + mainFunc + " outside the code ");
    }
    return true;
}
