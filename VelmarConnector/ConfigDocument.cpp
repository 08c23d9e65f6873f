#include "ConfigDocument.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmarConnector {

namespace {

std::string errorText(int err)
{
    const char* t = strerrordesc_np(err);
    return t ? t : "error " + std::to_string(err);
}

struct Fd {
    int fd;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

} // namespace

ConfigDocument::~ConfigDocument()
{
    document = JsonTree();
    if (view)
        ::munmap(view, viewSize);
}

std::shared_ptr<const ConfigDocument> ConfigDocument::read(const std::string& path)
{
    // Non-blocking, so that a FIFO does not hang the caller.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0)
        throw MappingError(errorText(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        throw MappingError(errorText(errno));
    if (!S_ISREG(st.st_mode))
        throw MappingError(S_ISDIR(st.st_mode) ? errorText(EISDIR) : "not a regular file");
    if (st.st_size == 0)
        throw MappingError("the file is empty and cannot be mapped");
    size_t size = size_t(st.st_size);
    long page = ::sysconf(_SC_PAGESIZE);
    // The parser reads up to two zero bytes past the text: map the file
    // over zero pages one page longer than it.
    size_t total = (size / size_t(page) + 1) * size_t(page) + size_t(page);
    void* base = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw MappingError(errorText(errno));
    if (::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, f.fd, 0) == MAP_FAILED) {
        int err = errno;
        ::munmap(base, total);
        throw MappingError(errorText(err));
    }
    auto doc = std::make_shared<ConfigDocument>();
    doc->view = base;
    doc->viewSize = total;
    doc->document.parseText(static_cast<const char*>(base));
    return doc;
}

} // namespace VelmarConnector
