#include "entries/EntryFamilies.h"
#include "entries/ScriptMemory.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeProcess.h"

#include "LogContext.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <ostream>
#include <string>

namespace {

// Kind codes of the (kind, value) items of the variable lists.
enum ItemKind : int {
    ItemBool = 0,
    ItemFloat32 = 1,
    ItemFloat64 = 2,
    ItemInt8 = 3,
    ItemUInt8 = 4,
    ItemInt16 = 5,
    ItemUInt16 = 6,
    ItemInt32 = 7,
    ItemUInt32 = 8,
    ItemInt64 = 9,
    ItemUInt64 = 10,
    ItemPointer = 11,
    ItemString = 12,
    ItemDigitWidth = 16,
};

constexpr std::int64_t MaxPadWidth = 255;

// Texts are built in per-thread buffers, not in locals: a failed allocation
// jumps out of the entry and would skip a local's destructor.
std::string& textBuffer()
{
    static thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

// Keeps a buffer from holding on to the memory of one huge text.
void trimBuffer(std::string& buffer)
{
    if (buffer.capacity() > (std::size_t(1) << 20))
        std::string().swap(buffer);
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

template <class T> void appendInteger(std::string& out, T value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The stream's default floating form: six significant digits, as "%g" in
// the "C" locale.
void appendFloating(std::string& out, double value)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6).ptr;
    out.append(digits, end);
}

void appendPadded(std::string& out, std::int64_t value, std::int64_t width)
{
    char digits[256];
    const int n = std::snprintf(digits, sizeof digits, "%0*" PRId64, int(width), value);
    if (n > 0)
        out.append(digits, std::size_t(std::min<int>(n, int(sizeof digits) - 1)));
}

// Decimal digits of a digit-width item; 0 and negative values count as one.
std::int64_t digitCount(std::int64_t value)
{
    std::int64_t digits = 1;
    for (std::int64_t rest = value; rest >= 10; rest /= 10)
        ++digits;
    return std::min(digits, MaxPadWidth);
}

// Reads count items and appends their texts. scanf_internal's form when
// pendingWidth is given (bool as 1/0, digit widths), writeln_internal's
// otherwise (bool as true/false). An unknown kind ends the list: its value's
// size is unknown, so nothing after it can be read.
void appendItems(std::string& out, std::int32_t count, va_list* items, std::int64_t* pendingWidth)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const int kind = va_arg(*items, int);
        switch (kind) {
        case ItemBool: {
            const bool value = va_arg(*items, int) != 0;
            if (pendingWidth)
                out += value ? '1' : '0';
            else
                out += value ? "true" : "false";
            break;
        }
        case ItemFloat32:
            appendFloating(out, double(static_cast<float>(va_arg(*items, double))));
            break;
        case ItemFloat64:
            appendFloating(out, va_arg(*items, double));
            break;
        case ItemInt8:
        case ItemInt16:
        case ItemInt32:
            appendInteger(out, va_arg(*items, int));
            break;
        case ItemUInt8:
        case ItemUInt16:
        case ItemUInt32:
            appendInteger(out, va_arg(*items, unsigned int));
            break;
        case ItemInt64: {
            const std::int64_t value = va_arg(*items, std::int64_t);
            if (pendingWidth && *pendingWidth > 0) {
                appendPadded(out, value, *pendingWidth);
                *pendingWidth = 0;
            } else {
                appendInteger(out, value);
            }
            break;
        }
        case ItemUInt64:
            appendInteger(out, va_arg(*items, std::uint64_t));
            break;
        case ItemPointer:
            (void)va_arg(*items, void*);
            break;
        case ItemString:
            out += orEmpty(va_arg(*items, const char*));
            break;
        case ItemDigitWidth:
            if (!pendingWidth)
                return;
            *pendingWidth = digitCount(va_arg(*items, std::int64_t));
            break;
        default:
            return;
        }
    }
}

std::int32_t getstringsize(const char* text)
{
    return std::int32_t(std::strlen(orEmpty(text)));
}

std::uint64_t len(const char* text)
{
    return std::strlen(orEmpty(text));
}

char* catstring(const char* a, const char* b)
{
    const char* left = orEmpty(a);
    const char* right = orEmpty(b);
    const std::size_t leftLength = std::strlen(left);
    const std::size_t rightLength = std::strlen(right);
    char* result = ScriptMemory::allocateTextSpace(leftLength + rightLength);
    std::memcpy(result, left, leftLength);
    std::memcpy(result + leftLength, right, rightLength);
    return result;
}

bool str_cmp(const char* a, const char* b)
{
    return std::strcmp(orEmpty(a), orEmpty(b)) == 0;
}

char* str_to_lower(const char* text)
{
    const char* source = orEmpty(text);
    char* result = ScriptMemory::allocateText(source, std::strlen(source));
    for (char* c = result; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
    }
    return result;
}

char* scanf_internal(std::int32_t count, ...)
{
    std::string& text = textBuffer();
    std::int64_t pendingWidth = 0;
    va_list items;
    va_start(items, count);
    appendItems(text, count, &items, &pendingWidth);
    va_end(items);
    char* result = ScriptMemory::allocateText(text.data(), text.size());
    trimBuffer(text);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic push
// newline is a bool as the entry table calls it; va_start only needs it to
// mark where the list begins, which the x86-64 convention does not use.
#pragma clang diagnostic ignored "-Wvarargs"
#endif
void writeln_internal(std::int32_t count, bool newline, ...)
{
    std::string& text = textBuffer();
    va_list items;
    va_start(items, newline);
    appendItems(text, count, &items, nullptr);
    va_end(items);

    RuntimeProcessValues& process = runtimeProcess();
    if (std::ostream* console = process.output) {
        *console << std::dec;
        console->write(text.data(), std::streamsize(text.size()));
        if (newline)
            console->put('\n');
        console->flush();
    }
    if (auto* log = static_cast<LogContext*>(process.logContext)) {
        if (newline && !text.empty() && text.back() != '\n')
            text += '\n';
        LogLine(log, 6) << text;
    }
    trimBuffer(text);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace

void provideTextEntries()
{
    CoreStandartLibrary::provideAddress("getstringsize", entryAddress(&getstringsize));
    CoreStandartLibrary::provideAddress("len", entryAddress(&len));
    CoreStandartLibrary::provideAddress("catstring", entryAddress(&catstring));
    CoreStandartLibrary::provideAddress("str_cmp", entryAddress(&str_cmp));
    CoreStandartLibrary::provideAddress("str_to_lower", entryAddress(&str_to_lower));
    CoreStandartLibrary::provideAddress("scanf_internal", entryAddress(&scanf_internal));
    CoreStandartLibrary::provideAddress("writeln_internal", entryAddress(&writeln_internal));
}
