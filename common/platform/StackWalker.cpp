/*
 * Prints the current call stack line by line through onOutput(), with function names where they
 * can be found. prepare() has to run first: it records the program's address range, load bias and
 * path, which showCallstack() needs to recognise the program's own frames. A walk collects the
 * addresses, asks dladdr() about each, then reads the program file's symbol table for names
 * dladdr() lacks, and formats last. Frames, addresses and symbols sit in static buffers shared by
 * all walks, so only one walk may run at a time.
 */
#include "platform/StackWalker.h"

#include "platform/SignalSafeText.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

constexpr int kMaxFrames = 64;
constexpr int kNameLength = 240;

// Where the program file is mapped, recorded by prepare().
uintptr_t g_programBias = 0;
uintptr_t g_programLow = 0;
uintptr_t g_programHigh = 0;
char g_programPath[512];

// Returning 1 ends dl_iterate_phdr() after the first object. The range spans its loadable
// segments: with segments at 0 (size 0x1000) and 0x2000 (size 0x500) it runs from bias to bias +
// 0x2500. Without a loadable segment the range stays empty and no frame counts as the program's.
int notePrograms(dl_phdr_info* info, size_t, void*)
{
    // The first object is the program itself.
    g_programBias = info->dlpi_addr;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = ph.p_vaddr < low ? ph.p_vaddr : low;
        high = ph.p_vaddr + ph.p_memsz > high ? ph.p_vaddr + ph.p_memsz : high;
    }
    if (high > low) {
        g_programLow = info->dlpi_addr + low;
        g_programHigh = info->dlpi_addr + high;
    }
    return 1;
}

// What is known about one stack entry. dynamicStart and moduleBase are run-time addresses, whereas
// symbolStart is an address as written in the file, so it needs g_programBias added before
// comparison with address.
struct Frame
{
    uintptr_t address = 0; // as walked
    uintptr_t lookup = 0;  // inside the calling instruction
    const char* module = nullptr;
    uintptr_t moduleBase = 0;
    const char* dynamicName = nullptr;
    uintptr_t dynamicStart = 0;
    // From the program's own symbol table.
    uintptr_t symbolStart = 0;
    uintptr_t symbolSize = 0;
    uint32_t symbolName = 0;
    bool haveSymbol = false;
    char name[kNameLength];
};

// pread() may deliver less than asked, so the loop continues until size bytes are in; an error or
// the end of the file gives false.
bool readAt(int fd, void* buffer, size_t size, off_t offset)
{
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, offset);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The table is read in pieces of 256 entries into this static buffer, which needs neither heap nor
// much stack.
ElfW(Sym) g_symbols[256];

// Names frames of the program file from its symbol table (static functions
// are not in the dynamic one). One pass over the table for all frames.
void nameFromProgramFile(Frame* frames, int count)
{
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ElfW(Ehdr) eh;
    if (!readAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0
        || eh.e_shentsize != sizeof(ElfW(Shdr))) {
        close(fd);
        return;
    }
    ElfW(Shdr) symtab{};
    ElfW(Shdr) strtab{};
    bool found = false;
    // The full symbol table is preferred; the dynamic one serves only when the file has no usable
    // full table, as after stripping.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const unsigned wanted = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
        for (unsigned i = 0; i < eh.e_shnum && !found; ++i) {
            ElfW(Shdr) sh;
            if (!readAt(fd, &sh, sizeof sh, off_t(eh.e_shoff + i * sizeof sh)) || sh.sh_type != wanted)
                continue;
            // sh_link is the section index of the string table that holds this table's names.
            if (sh.sh_link >= eh.e_shnum || sh.sh_entsize != sizeof(ElfW(Sym)))
                continue;
            if (!readAt(fd, &strtab, sizeof strtab, off_t(eh.e_shoff + sh.sh_link * sizeof sh)))
                continue;
            symtab = sh;
            found = true;
        }
    }
    if (!found) {
        close(fd);
        return;
    }

    const size_t total = symtab.sh_size / sizeof(ElfW(Sym));
    for (size_t first = 0; first < total;) {
        size_t chunk = total - first;
        if (chunk > sizeof g_symbols / sizeof g_symbols[0])
            chunk = sizeof g_symbols / sizeof g_symbols[0];
        // A failed read ends the search but keeps the matches found so far.
        if (!readAt(fd, g_symbols, chunk * sizeof(ElfW(Sym)), off_t(symtab.sh_offset + first * sizeof(ElfW(Sym)))))
            break;
        for (size_t s = 0; s < chunk; ++s) {
            const ElfW(Sym)& sym = g_symbols[s];
            if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_shndx == SHN_UNDEF)
                continue;
            for (int f = 0; f < count; ++f) {
                Frame& fr = frames[f];
                if (fr.address < g_programLow || fr.address >= g_programHigh)
                    continue;
                // Symbol values do not include the load bias, so it is taken off before comparing.
                const uintptr_t at = fr.lookup - g_programBias;
                if (at < sym.st_value)
                    continue;
                // A symbol that holds the address beats one that merely
                // lies below it; among equals the nearest one wins.
                const bool inside = sym.st_size > 0 && at < sym.st_value + sym.st_size;
                const bool heldInside = fr.haveSymbol && fr.symbolSize > 0 && at < fr.symbolStart + fr.symbolSize;
                // Example: A covers 0x1000 to 0x1200, B covers 0x1100 to 0x1110, and the address
                // is 0x1150. A holds it and wins in either table order, although B starts nearer.
                const bool better = !fr.haveSymbol || (inside && !heldInside)
                    || (inside == heldInside && sym.st_value > fr.symbolStart);
                if (!better)
                    continue;
                fr.haveSymbol = true;
                fr.symbolStart = sym.st_value;
                fr.symbolSize = sym.st_size;
                fr.symbolName = sym.st_name;
            }
        }
        first += chunk;
    }

    // Names are read only now that each frame's match is settled, one read per frame. The read may
    // run on into the following names, but the zero byte after the wanted one ends it; names over
    // 239 characters are cut. When nothing can be read, the frame falls back to its dladdr() name.
    for (int f = 0; f < count; ++f) {
        Frame& fr = frames[f];
        if (!fr.haveSymbol)
            continue;
        fr.name[0] = 0;
        const ssize_t n = pread(fd, fr.name, sizeof fr.name - 1, off_t(strtab.sh_offset + fr.symbolName));
        fr.name[n > 0 ? n : 0] = 0;
        if (n <= 0)
            fr.haveSymbol = false;
    }
    close(fd);
}

Frame g_frames[kMaxFrames];
void* g_addresses[kMaxFrames];

} // namespace

void StackWalker::prepare()
{
    // The first backtrace() loads the unwinder, which allocates.
    void* warmUp[4];
    backtrace(warmUp, 4);
    dl_iterate_phdr(&notePrograms, nullptr);
    const ssize_t n = readlink("/proc/self/exe", g_programPath, sizeof g_programPath - 1);
    // readlink() writes no terminating zero.
    g_programPath[n > 0 ? n : 0] = 0;
}

void StackWalker::showCallstack(const void* firstPc)
{
    const int walked = backtrace(g_addresses, kMaxFrames);
    int start = 0;
    // Skips the entries above firstPc, such as those of a signal handler. If firstPc is not among
    // the walked addresses, output starts at the first one.
    if (firstPc) {
        for (int i = 0; i < walked; ++i) {
            if (g_addresses[i] == firstPc) {
                start = i;
                break;
            }
        }
    }

    int count = 0;
    for (int i = start; i < walked; ++i, ++count) {
        Frame& fr = g_frames[count];
        fr = Frame();
        fr.address = reinterpret_cast<uintptr_t>(g_addresses[i]);
        // Return addresses point after the call; the faulting address does not.
        fr.lookup = (i == start && firstPc) ? fr.address : fr.address - 1;
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(fr.lookup), &info)) {
            fr.module = info.dli_fname;
            fr.moduleBase = reinterpret_cast<uintptr_t>(info.dli_fbase);
            fr.dynamicName = info.dli_sname;
            fr.dynamicStart = reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
    }
    nameFromProgramFile(g_frames, count);

    for (int f = 0; f < count; ++f) {
        const Frame& fr = g_frames[f];
        SignalSafeText line;
        line.add("#");
        line.addDecimal(unsigned(f));
        line.add(" ");
        line.addPointer(fr.address);
        if (fr.haveSymbol) {
            line.add(" ");
            line.add(fr.name);
            line.add("+");
            // The offset is taken from address, not lookup: with bias 0x5000, symbolStart 0x1200
            // and address 0x6234 the line shows +0x34.
            line.addPointer(fr.address - (g_programBias + fr.symbolStart));
        } else if (fr.dynamicName) {
            line.add(" ");
            line.add(fr.dynamicName);
            line.add("+");
            line.addPointer(fr.address - fr.dynamicStart);
        } else {
            line.add(" ??");
        }
        const bool inProgram = fr.address >= g_programLow && fr.address < g_programHigh;
        // The program's own frames show the full path recorded by prepare(), as dladdr() may give
        // the name the program was started with.
        const char* module = inProgram && g_programPath[0] ? g_programPath : fr.module;
        if (module && *module) {
            line.add(" (");
            line.add(module);
            if (!fr.haveSymbol && !fr.dynamicName && fr.moduleBase) {
                // Offset within the module, for symbolising later.
                line.add("+");
                line.addPointer(fr.address - fr.moduleBase);
            }
            line.add(")");
        }
        // The text belongs to the local line object and carries no newline; onOutput() must not
        // keep the pointer after it returns.
        onOutput(line.text());
    }
}
