/* Test stand-in for the script runtime: the entry points compiled scripts of
 * the test corpus call, in plain C, for every processor the tests run on.
 *
 * Built two ways:
 *  - into scriptfe (STUB_RUNTIME_IN_PROCESS): every entry is named stubrt_NAME
 *    and stub_runtime_symbols[] maps the link names to them;
 *  - by a cross compiler next to a compiled script: the entries carry their
 *    link names. abs, log and trunc differ from the C library functions of
 *    those names and are always stubrt_abs, stubrt_log, stubrt_trunc; the
 *    script's object is renamed to them (objcopy --redefine-sym).
 *
 * Bool arguments arrive as words whose upper bits are not defined; only the
 * low bit is read.
 */

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef STUB_RUNTIME_IN_PROCESS
#define RT(name) stubrt_##name
#else
#define RT(name) name
#endif

/* ---- Memory blocks ----
 * mem_realloc never moves a block: every block reserves STUB_BLOCK_RESERVE
 * bytes up front and a resize beyond that aborts. */

#define STUB_BLOCK_RESERVE 65536

struct stub_block
{
    char* data;
    int32_t size;
};

static struct stub_block* stub_blocks = NULL;
static size_t stub_block_count = 0;
static size_t stub_block_capacity = 0;

static void stub_fail(const char* text)
{
    fflush(stdout);
    fputs(text, stderr);
    fputc('\n', stderr);
    fflush(stderr);
    abort();
}

/* Blocks given back with mem_free, all zero again, for the next mem_alloc. */
static char** stub_spare = NULL;
static size_t stub_spare_count = 0;
static size_t stub_spare_capacity = 0;

char* RT(mem_alloc)(int32_t size)
{
    if (size < 0 || size >= STUB_BLOCK_RESERVE)
        stub_fail("stub runtime: mem_alloc size out of the stub's reserve");
    char* data = stub_spare_count ? stub_spare[--stub_spare_count] : (char*)calloc(1, STUB_BLOCK_RESERVE);
    if (!data)
        stub_fail("stub runtime: out of memory");
    if (stub_block_count == stub_block_capacity) {
        size_t capacity = stub_block_capacity ? stub_block_capacity * 2 : 64;
        struct stub_block* grown = (struct stub_block*)realloc(stub_blocks, capacity * sizeof *grown);
        if (!grown)
            stub_fail("stub runtime: out of memory");
        stub_blocks = grown;
        stub_block_capacity = capacity;
    }
    stub_blocks[stub_block_count].data = data;
    stub_blocks[stub_block_count].size = size;
    ++stub_block_count;
    return data;
}

/* Texts a statement made for itself come back here; the newest blocks are
 * looked at first. Bytes past a block's size are always zero, so clearing its
 * size makes it as new. Unknown addresses are left alone. */
void RT(mem_free)(uint8_t* block)
{
    for (size_t i = stub_block_count; i-- > 0;) {
        if (stub_blocks[i].data != (char*)block)
            continue;
        memset(stub_blocks[i].data, 0, (size_t)stub_blocks[i].size);
        if (stub_spare_count == stub_spare_capacity) {
            size_t capacity = stub_spare_capacity ? stub_spare_capacity * 2 : 64;
            char** grown = (char**)realloc(stub_spare, capacity * sizeof *grown);
            if (!grown)
                stub_fail("stub runtime: out of memory");
            stub_spare = grown;
            stub_spare_capacity = capacity;
        }
        stub_spare[stub_spare_count++] = stub_blocks[i].data;
        stub_blocks[i] = stub_blocks[--stub_block_count];
        return;
    }
}

void RT(mem_realloc)(uint8_t* block, int32_t size)
{
    struct stub_block* found = NULL;
    for (size_t i = 0; i < stub_block_count; ++i) {
        if (stub_blocks[i].data == (char*)block) {
            found = &stub_blocks[i];
            break;
        }
    }
    if (!found)
        stub_fail("Error in realloc");
    if (size < 0 || size >= STUB_BLOCK_RESERVE)
        stub_fail("stub runtime: mem_realloc beyond the stub's reserve");
    if (size > found->size)
        memset(found->data + found->size, 0, (size_t)(size - found->size));
    else
        memset(found->data + size, 0, (size_t)(found->size - size));
    found->size = size;
}

int RT(mem_cmp)(const uint8_t* left, const uint8_t* right, int64_t size)
{
    if (size <= 0)
        return 1;
    return memcmp(left, right, (size_t)size) == 0;
}

int RT(mem_check_zero)(const uint8_t* bytes, int64_t size)
{
    for (int64_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return 1;
    }
    return 0;
}

void RT(mem_not)(const uint8_t* source, int64_t size, uint8_t* result)
{
    for (int64_t i = 0; i < size; ++i)
        result[i] = (uint8_t)~source[i];
}

void RT(mem_and)(const uint8_t* left, const uint8_t* right, int64_t size, uint8_t* result)
{
    for (int64_t i = 0; i < size; ++i)
        result[i] = (uint8_t)(left[i] & right[i]);
}

void RT(mem_or)(const uint8_t* left, const uint8_t* right, int64_t size, uint8_t* result)
{
    for (int64_t i = 0; i < size; ++i)
        result[i] = (uint8_t)(left[i] | right[i]);
}

/* ---- Runtime errors ----
 * As the runtime's error path: the output so far, then the text on standard
 * error, and the run ends. */

static void stub_runtime_error(const char* text)
{
    fflush(stdout);
    fprintf(stderr, "Runtime error:%s\n", text);
    fflush(stderr);
    exit(1);
}

void RT(division_by_zero)(void)
{
    stub_runtime_error("Division by zero.");
}

void RT(mem_xor)(const uint8_t* left, const uint8_t* right, int64_t size, uint8_t* result)
{
    for (int64_t i = 0; i < size; ++i)
        result[i] = (uint8_t)(left[i] ^ right[i]);
}

/* ---- Retained and external memory ----
 * Records are never removed and their blocks never freed, as in the runtime:
 * a later call of the main body finds the values the earlier one left.
 * Retained variables are keyed by the low 32 bits of the owner, the function
 * name and the variable name; external ones by their name (case-sensitive).
 * Sizes are kept as int32 and compared sign-extended with the 64-bit size. */

struct stub_memory
{
    uint32_t owner;
    char* function; /* NULL for an external variable */
    char* name;
    char* data;
    int32_t size;
};

static struct stub_memory* stub_memories = NULL;
static size_t stub_memory_count = 0;
static size_t stub_memory_capacity = 0;

/* Names checkfirstcreateexternalmemory has seen. */
static char** stub_created_names = NULL;
static size_t stub_created_count = 0;

static volatile int stub_extinitializer = 0;

static char* stub_copy_name(const char* text)
{
    size_t length = text ? strlen(text) : 0;
    char* copy = (char*)malloc(length + 1);
    if (!copy)
        stub_fail("stub runtime: out of memory");
    if (length)
        memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static int stub_same_name(const char* left, const char* right)
{
    return strcmp(left ? left : "", right ? right : "") == 0;
}

static struct stub_memory* stub_find_memory(uint32_t owner, const char* function, const char* name)
{
    for (size_t i = 0; i < stub_memory_count; ++i) {
        struct stub_memory* m = &stub_memories[i];
        if ((m->function == NULL) != (function == NULL))
            continue;
        if (function && (m->owner != owner || !stub_same_name(m->function, function)))
            continue;
        if (stub_same_name(m->name, name))
            return m;
    }
    return NULL;
}

static char* stub_new_memory(uint32_t owner, const char* function, const char* name, int64_t size)
{
    int32_t recorded = (int32_t)(uint32_t)(uint64_t)size;
    char* data = (char*)calloc(1, recorded > 0 ? (size_t)recorded : 1);
    if (!data)
        stub_fail("stub runtime: out of memory");
    if (stub_memory_count == stub_memory_capacity) {
        size_t capacity = stub_memory_capacity ? stub_memory_capacity * 2 : 16;
        struct stub_memory* grown = (struct stub_memory*)realloc(stub_memories, capacity * sizeof *grown);
        if (!grown)
            stub_fail("stub runtime: out of memory");
        stub_memories = grown;
        stub_memory_capacity = capacity;
    }
    struct stub_memory* m = &stub_memories[stub_memory_count++];
    m->owner = owner;
    m->function = function ? stub_copy_name(function) : NULL;
    m->name = stub_copy_name(name);
    m->data = data;
    m->size = recorded;
    return data;
}

int RT(checkexistretainmemory)(int64_t owner, const char* function, const char* name, int64_t size)
{
    const struct stub_memory* m = stub_find_memory((uint32_t)owner, function ? function : "", name);
    return !m || (int64_t)m->size != size;
}

char* RT(getretainmemory)(int64_t owner, const char* function, const char* name, int64_t size)
{
    const char* key = function ? function : "";
    const struct stub_memory* m = stub_find_memory((uint32_t)owner, key, name);
    if (!m)
        return stub_new_memory((uint32_t)owner, key, name, size);
    if ((int64_t)m->size != size) {
        char text[512];
        snprintf(text, sizeof text,
                 "Throw generated. Retain variable size is changed VarName=%s FunctionName=%s prevSize=%d new size=%llu",
                 name ? name : "", key, (int)m->size, (unsigned long long)size);
        stub_fail(text);
    }
    return m->data;
}

int RT(checkfirstcreateexternalmemory)(const char* name, int64_t size)
{
    (void)size;
    for (size_t i = 0; i < stub_created_count; ++i) {
        if (stub_same_name(stub_created_names[i], name))
            return 0;
    }
    char** grown = (char**)realloc(stub_created_names, (stub_created_count + 1) * sizeof *grown);
    if (!grown)
        stub_fail("stub runtime: out of memory");
    stub_created_names = grown;
    stub_created_names[stub_created_count++] = stub_copy_name(name);
    return 1;
}

char* RT(getexternalmemory)(const char* name, int64_t size)
{
    const struct stub_memory* m = stub_find_memory(0, NULL, name);
    if (!m)
        return stub_new_memory(0, NULL, name, size);
    if ((int64_t)m->size != size) {
        char text[512];
        snprintf(text, sizeof text, "Throw generated. Extern variable size is changed VarName=%s prevSize=%d new size=%llu",
                 name ? name : "", (int)m->size, (unsigned long long)size);
        stub_fail(text);
    }
    return m->data;
}

/* The runtime's external-initialiser flag: on while a first-time
 * initialisation runs. */
void RT(set_extinitializer)(void)
{
    stub_extinitializer = 1;
}

void RT(free_extinitializer)(void)
{
    stub_extinitializer = 0;
}

/* ---- Object names ----
 * Recorders: each call prints the routine's name and the object's qualifier
 * (the address is left out, it differs from run to run). The creation
 * routines of the tag types carry an '@' in their link names. The address of
 * every named object is kept with its qualifier (the latest name wins), so
 * the member routines below can print which object they were handed. */

struct stub_object
{
    const int8_t* address;
    char* name;
};

static struct stub_object* stub_objects = NULL;
static size_t stub_object_count = 0;

static void stub_remember(const int8_t* address, const char* name)
{
    for (size_t i = 0; i < stub_object_count; ++i) {
        if (stub_objects[i].address == address) {
            free(stub_objects[i].name);
            stub_objects[i].name = stub_copy_name(name);
            return;
        }
    }
    struct stub_object* grown = (struct stub_object*)realloc(stub_objects, (stub_object_count + 1) * sizeof *grown);
    if (!grown)
        stub_fail("stub runtime: out of memory");
    stub_objects = grown;
    stub_objects[stub_object_count].address = address;
    stub_objects[stub_object_count].name = stub_copy_name(name);
    ++stub_object_count;
}

/* The qualifier of the object at address, "?" for an address never named. */
static const char* stub_object_name(const uint8_t* address)
{
    if (!address)
        return "null";
    for (size_t i = 0; i < stub_object_count; ++i) {
        if ((const uint8_t*)stub_objects[i].address == address)
            return stub_objects[i].name;
    }
    return "?";
}

static void stub_record(const char* routine, const int8_t* self, const char* name)
{
    printf("%s(%s%s)\n", routine, self ? "" : "null, ", name ? name : "");
    fflush(stdout);
    if (self)
        stub_remember(self, name);
}

void RT(registerqualifier)(int8_t* self, const char* name)
{
    stub_record("registerqualifier", self, name);
}

#ifdef STUB_RUNTIME_IN_PROCESS
#define STUB_CREATE(kind)                                                                                              \
    void stubrt_##kind##_create(int8_t* self, const char* name)                                                        \
    {                                                                                                                  \
        stub_record(#kind "@create", self, name);                                                                      \
    }
#else
#define STUB_CREATE(kind)                                                                                              \
    void stubrt_##kind##_create(int8_t* self, const char* name) __asm__("\"" #kind "@create\"");                       \
    void stubrt_##kind##_create(int8_t* self, const char* name)                                                        \
    {                                                                                                                  \
        stub_record(#kind "@create", self, name);                                                                      \
    }
#endif

STUB_CREATE(ttag_int8)
STUB_CREATE(ttag_uint8)
STUB_CREATE(ttag_int16)
STUB_CREATE(ttag_uint16)
STUB_CREATE(ttag_int32)
STUB_CREATE(ttag_uint32)
STUB_CREATE(ttag_int64)
STUB_CREATE(ttag_uint64)
STUB_CREATE(ttag_float32)
STUB_CREATE(ttag_float64)
STUB_CREATE(ttag_bool)
STUB_CREATE(type_tags)

/* ---- Tag, message and package members ----
 * Each call prints the routine, the object it was handed (by the qualifier
 * it was named with), the member's name and the further arguments. The
 * status queries answer from fixed rules so that scripts can branch on them. */

static void stub_member(const char* routine, const uint8_t* object, const char* member, const char* more)
{
    printf("%s(%s, %s%s%s)\n", routine, stub_object_name(object), member ? member : "", more ? ", " : "",
           more ? more : "");
    fflush(stdout);
}

static void stub_member_number(const char* routine, const uint8_t* object, const char* member, long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    stub_member(routine, object, member, text);
}

void RT(tag_settime)(uint8_t* tag, const char* name, int64_t time)
{
    stub_member_number("tag_settime", tag, name, (long long)time);
}

/* Counts the writes compiled code reports; scriptfe run --tag-touch-count
 * prints the count. */
static long long stub_tag_touch_calls = 0;

/* Another task's view of a retained or external block, at each tag_touch
 * (read from the environment at the first call):
 *   STUB_TOUCH_WATCH=NAME:OFFSET    each call prints "touch K NAME=V", V the
 *                                   int32 at OFFSET of the block NAME as the
 *                                   call finds it;
 *   STUB_TOUCH_SET=N:NAME:OFFSET:V  the N-th call writes V there. */
struct stub_touch_hook
{
    char name[64];
    long offset;
    long long at;
    int32_t value;
    int on;
};

static struct stub_touch_hook stub_touch_watch;
static struct stub_touch_hook stub_touch_set;

static void stub_read_hook(const char* variable, struct stub_touch_hook* hook, int withCall)
{
    const char* text = getenv(variable);
    if (!text)
        return;
    int read = withCall ? sscanf(text, "%lld:%63[^:]:%ld:%d", &hook->at, hook->name, &hook->offset, &hook->value)
                        : sscanf(text, "%63[^:]:%ld", hook->name, &hook->offset);
    hook->on = read == (withCall ? 4 : 2);
}

/* The int32 at the hook's place; null when no block has the name or the
 * place is outside it. */
static int32_t* stub_hook_place(const struct stub_touch_hook* hook)
{
    for (size_t i = 0; i < stub_memory_count; ++i) {
        struct stub_memory* m = &stub_memories[i];
        if (stub_same_name(m->name, hook->name) && hook->offset >= 0 && hook->offset + 4 <= m->size)
            return (int32_t*)(m->data + hook->offset);
    }
    return NULL;
}

void RT(tag_touch)(uint8_t* address, int64_t size)
{
    (void)address;
    (void)size;
    if (stub_tag_touch_calls == 0) {
        stub_read_hook("STUB_TOUCH_WATCH", &stub_touch_watch, 0);
        stub_read_hook("STUB_TOUCH_SET", &stub_touch_set, 1);
    }
    ++stub_tag_touch_calls;
    if (stub_touch_watch.on) {
        const int32_t* place = stub_hook_place(&stub_touch_watch);
        if (place)
            printf("touch %lld %s=%d\n", stub_tag_touch_calls, stub_touch_watch.name, (int)*place);
        else
            printf("touch %lld %s missing\n", stub_tag_touch_calls, stub_touch_watch.name);
        fflush(stdout);
    }
    if (stub_touch_set.on && stub_tag_touch_calls == stub_touch_set.at) {
        int32_t* place = stub_hook_place(&stub_touch_set);
        if (place)
            *place = stub_touch_set.value;
    }
}

long long stub_tag_touch_count(void)
{
    return stub_tag_touch_calls;
}

void RT(tag_save)(uint8_t* address, int64_t size)
{
    printf("tag_save(%s, %lld)\n", stub_object_name(address), (long long)size);
    fflush(stdout);
}

void RT(message_setstate)(uint8_t* owner, const char* name, int state)
{
    stub_member_number("message_setstate", owner, name, state & 1);
}

void RT(message_settime)(uint8_t* owner, const char* name, int64_t time)
{
    stub_member_number("message_settime", owner, name, (long long)time);
}

int RT(package_send)(uint8_t* owner, const char* name, int32_t count)
{
    stub_member_number("package_send", owner, name, count);
    return count > 0;
}

int RT(package_sendifchanged)(uint8_t* owner, const char* name, int32_t count)
{
    stub_member_number("package_sendifchanged", owner, name, count);
    return count > 1;
}

/* A package state query: recorded, with a fixed answer. */
#define STUB_PACKAGE_QUERY(routine, answer)                                                                           \
    int RT(routine)(uint8_t* owner, const char* name)                                                                 \
    {                                                                                                                  \
        stub_member(#routine, owner, name, NULL);                                                                      \
        return answer;                                                                                                 \
    }

STUB_PACKAGE_QUERY(package_isconnected, 1)
STUB_PACKAGE_QUERY(package_isbusy, 0)
STUB_PACKAGE_QUERY(package_iserror, 0)
STUB_PACKAGE_QUERY(package_hasdata, 1)
STUB_PACKAGE_QUERY(package_hasdataack, 0)

void RT(package_ack)(uint8_t* owner, const char* name)
{
    stub_member("package_ack", owner, name, NULL);
}

void RT(package_init)(uint8_t* owner, const char* name, const char* text)
{
    stub_member("package_init", owner, name, text ? text : "");
}

void RT(package_buffer_init)(uint8_t* owner, const char* name, const char* text, int32_t size)
{
    char more[256];
    snprintf(more, sizeof more, "%s, %d", text ? text : "", (int)size);
    stub_member("package_buffer_init", owner, name, more);
}

/* ---- Text ---- */

int32_t RT(getstringsize)(const char* text)
{
    return text ? (int32_t)strlen(text) : 0;
}

uint64_t RT(len)(const char* text)
{
    return text ? (uint64_t)strlen(text) : 0;
}

int RT(str_cmp)(const char* left, const char* right)
{
    return strcmp(left ? left : "", right ? right : "") == 0;
}

static char* stub_new_text(const char* text, size_t length)
{
    char* block = RT(mem_alloc)((int32_t)(length + 1));
    memcpy(block, text, length);
    return block;
}

char* RT(catstring)(const char* left, const char* right)
{
    size_t a = left ? strlen(left) : 0;
    size_t b = right ? strlen(right) : 0;
    char* block = RT(mem_alloc)((int32_t)(a + b + 1));
    if (a)
        memcpy(block, left, a);
    if (b)
        memcpy(block + a, right, b);
    return block;
}

char* RT(str_to_lower)(const char* text)
{
    size_t length = text ? strlen(text) : 0;
    char* block = RT(mem_alloc)((int32_t)(length + 1));
    for (size_t i = 0; i < length; ++i)
        block[i] = (char)tolower((unsigned char)text[i]);
    return block;
}

/* ---- Value lists ----
 * One growing text; items as the runtime writes them: the default stream form
 * (printf "%g") for floats, decimal integers by kind, texts as they are. */

struct stub_text
{
    char* data;
    size_t length;
    size_t capacity;
};

static void stub_append(struct stub_text* text, const char* piece, size_t length)
{
    if (text->length + length + 1 > text->capacity) {
        size_t capacity = text->capacity ? text->capacity : 64;
        while (text->length + length + 1 > capacity)
            capacity *= 2;
        char* grown = (char*)realloc(text->data, capacity);
        if (!grown)
            stub_fail("stub runtime: out of memory");
        text->data = grown;
        text->capacity = capacity;
    }
    memcpy(text->data + text->length, piece, length);
    text->length += length;
    text->data[text->length] = '\0';
}

static void stub_appendf(struct stub_text* text, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        stub_append(text, buffer, (size_t)n < sizeof buffer ? (size_t)n : sizeof buffer - 1);
}

static int64_t stub_digits(int64_t value)
{
    int64_t digits = 0;
    while (value > 0) {
        ++digits;
        value /= 10;
    }
    return digits;
}

/* Writes count (kind, value) items; boolText picks "true"/"false" over "1"/"0";
 * withWidth honours the digit-width items (kind 16). Returns 0 on an unknown kind. */
static int stub_format(struct stub_text* text, int32_t count, va_list* args, int boolText, int withWidth)
{
    int64_t width = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind = va_arg(*args, int32_t);
        switch (kind) {
        case 0: {
            int value = va_arg(*args, int) & 1;
            if (boolText)
                stub_appendf(text, "%s", value ? "true" : "false");
            else
                stub_appendf(text, "%d", value);
            break;
        }
        case 1:
            stub_appendf(text, "%g", (double)(float)va_arg(*args, double));
            break;
        case 2:
            stub_appendf(text, "%g", va_arg(*args, double));
            break;
        case 3:
        case 5:
        case 7:
            stub_appendf(text, "%d", (int)va_arg(*args, int32_t));
            break;
        case 4:
        case 6:
        case 8:
            stub_appendf(text, "%u", (unsigned)va_arg(*args, uint32_t));
            break;
        case 9: {
            long long value = (long long)va_arg(*args, int64_t);
            if (withWidth && width > 0)
                stub_appendf(text, "%0*lld", (int)width, value);
            else
                stub_appendf(text, "%lld", value);
            width = 0;
            break;
        }
        case 10:
            stub_appendf(text, "%llu", (unsigned long long)va_arg(*args, uint64_t));
            break;
        case 12: {
            const char* value = va_arg(*args, const char*);
            if (value)
                stub_append(text, value, strlen(value));
            break;
        }
        case 16: {
            int64_t value = va_arg(*args, int64_t);
            if (withWidth)
                width = stub_digits(value);
            break;
        }
        default:
            return 0;
        }
    }
    return 1;
}

void RT(writeln_internal)(int32_t count, int newline, ...)
{
    struct stub_text text = {NULL, 0, 0};
    va_list args;
    va_start(args, newline);
    int known = stub_format(&text, count, &args, 1, 0);
    va_end(args);
    if (text.length)
        fwrite(text.data, 1, text.length, stdout);
    free(text.data);
    if (!known)
        stub_fail("stub runtime: writeln_internal got an unknown kind");
    if (newline & 1)
        fputc('\n', stdout);
    fflush(stdout);
}

char* RT(scanf_internal)(int32_t count, ...)
{
    struct stub_text text = {NULL, 0, 0};
    va_list args;
    va_start(args, count);
    int known = stub_format(&text, count, &args, 0, 1);
    va_end(args);
    if (!known)
        stub_fail("stub runtime: scanf_internal got an unknown kind");
    char* block = stub_new_text(text.data ? text.data : "", text.length);
    free(text.data);
    return block;
}

/* ---- Conversions ---- */

int32_t RT(booltoint)(int value)
{
    return value & 1;
}

int64_t RT(booltoint64)(int value)
{
    return value & 1;
}

int RT(inttobool)(int32_t value)
{
    return value != 0;
}

int RT(inttobool64)(int64_t value)
{
    return value != 0;
}

int64_t RT(floattoint)(double value)
{
    return (int64_t)value;
}

double RT(inttofloat)(int64_t value)
{
    return (double)value;
}

/* ---- Mathematics (sin, cos, sqrt, exp, pow ... are the C library's) ---- */

double RT(sqr)(double x)
{
    return x * x;
}

double stubrt_abs(double x)
{
    return fabs(x);
}

double RT(expt)(double a, double b)
{
    return pow(a, b);
}

double RT(xpy)(double a, double b)
{
    return pow(a, b);
}

double RT(mod)(double a, double b)
{
    uint64_t divisor = (uint64_t)b;
    if (divisor == 0)
        stub_fail("stub runtime: mod by zero");
    return (double)((uint64_t)a % divisor);
}

double RT(neg)(double x)
{
    return -x;
}

double RT(ln)(double x)
{
    return log(x);
}

double stubrt_log(double x)
{
    return log10(x);
}

uint64_t RT(rol)(uint64_t value, uint64_t count)
{
    return count >= 64 ? 0 : value << count;
}

uint64_t RT(ror)(uint64_t value, uint64_t count)
{
    return count >= 64 ? 0 : value >> count;
}

double RT(sel)(double a, double b, double c)
{
    return a != 0.0 ? c : b;
}

double stubrt_trunc(double x)
{
    return (double)(int32_t)x;
}

int32_t RT(randmax)(void)
{
    return 32767;
}

double RT(deg)(double x)
{
    return x * 180.0 / 3.14159265358979323846;
}

#ifdef STUB_RUNTIME_IN_PROCESS

struct stub_runtime_symbol
{
    const char* name;
    void* address;
};

#define STUB_ENTRY(name) {#name, (void*)&stubrt_##name}
#define LIBC_ENTRY(name) {#name, (void*)&name}
#define CREATE_ENTRY(kind) {#kind "@create", (void*)&stubrt_##kind##_create}

const struct stub_runtime_symbol stub_runtime_symbols[] = {
    STUB_ENTRY(mem_alloc),
    STUB_ENTRY(mem_realloc),
    STUB_ENTRY(mem_free),
    STUB_ENTRY(mem_cmp),
    STUB_ENTRY(mem_check_zero),
    STUB_ENTRY(mem_not),
    STUB_ENTRY(mem_and),
    STUB_ENTRY(mem_or),
    STUB_ENTRY(division_by_zero),
    STUB_ENTRY(mem_xor),
    STUB_ENTRY(checkexistretainmemory),
    STUB_ENTRY(getretainmemory),
    STUB_ENTRY(checkfirstcreateexternalmemory),
    STUB_ENTRY(getexternalmemory),
    STUB_ENTRY(set_extinitializer),
    STUB_ENTRY(free_extinitializer),
    STUB_ENTRY(registerqualifier),
    STUB_ENTRY(tag_settime),
    STUB_ENTRY(tag_touch),
    STUB_ENTRY(tag_save),
    STUB_ENTRY(message_setstate),
    STUB_ENTRY(message_settime),
    STUB_ENTRY(package_send),
    STUB_ENTRY(package_sendifchanged),
    STUB_ENTRY(package_isconnected),
    STUB_ENTRY(package_isbusy),
    STUB_ENTRY(package_iserror),
    STUB_ENTRY(package_hasdata),
    STUB_ENTRY(package_hasdataack),
    STUB_ENTRY(package_ack),
    STUB_ENTRY(package_init),
    STUB_ENTRY(package_buffer_init),
    CREATE_ENTRY(ttag_int8),
    CREATE_ENTRY(ttag_uint8),
    CREATE_ENTRY(ttag_int16),
    CREATE_ENTRY(ttag_uint16),
    CREATE_ENTRY(ttag_int32),
    CREATE_ENTRY(ttag_uint32),
    CREATE_ENTRY(ttag_int64),
    CREATE_ENTRY(ttag_uint64),
    CREATE_ENTRY(ttag_float32),
    CREATE_ENTRY(ttag_float64),
    CREATE_ENTRY(ttag_bool),
    CREATE_ENTRY(type_tags),
    STUB_ENTRY(getstringsize),
    STUB_ENTRY(len),
    STUB_ENTRY(str_cmp),
    STUB_ENTRY(catstring),
    STUB_ENTRY(str_to_lower),
    STUB_ENTRY(writeln_internal),
    STUB_ENTRY(scanf_internal),
    STUB_ENTRY(booltoint),
    STUB_ENTRY(booltoint64),
    STUB_ENTRY(inttobool),
    STUB_ENTRY(inttobool64),
    STUB_ENTRY(floattoint),
    STUB_ENTRY(inttofloat),
    STUB_ENTRY(sqr),
    STUB_ENTRY(abs),
    STUB_ENTRY(expt),
    STUB_ENTRY(xpy),
    STUB_ENTRY(mod),
    STUB_ENTRY(neg),
    STUB_ENTRY(ln),
    STUB_ENTRY(log),
    STUB_ENTRY(rol),
    STUB_ENTRY(ror),
    STUB_ENTRY(sel),
    STUB_ENTRY(trunc),
    STUB_ENTRY(randmax),
    STUB_ENTRY(deg),
    LIBC_ENTRY(sin),
    LIBC_ENTRY(asin),
    LIBC_ENTRY(cos),
    LIBC_ENTRY(acos),
    LIBC_ENTRY(tan),
    LIBC_ENTRY(atan),
    LIBC_ENTRY(atan2),
    LIBC_ENTRY(sqrt),
    LIBC_ENTRY(pow),
    LIBC_ENTRY(exp),
    LIBC_ENTRY(rand),
    LIBC_ENTRY(malloc),
    LIBC_ENTRY(free),
    LIBC_ENTRY(memmove),
    LIBC_ENTRY(memset),
    LIBC_ENTRY(memcpy),
    {NULL, NULL},
};

#endif
