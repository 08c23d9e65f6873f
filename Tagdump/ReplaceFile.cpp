/*
 * Control runs as one chain on ok: each step after the temporary file is made runs only if the
 * earlier ones succeeded, and the first failure falls through to a single cleanup that deletes the
 * temporary. The temporary sits in the target's own folder because rename cannot cross file
 * systems.
 */
#include "ReplaceFile.h"

#include "FileUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "state" gives ".", "/state" gives "/", "/a/state" gives "/a".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool replaceFile(const std::string& path, const std::vector<char>& data)
{
    std::string target = path;
    struct stat st{};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved))
                return false;
            target = resolved;
        }
        // Refills st, which for a link still describes the link itself; the mode and owner copied
        // below must be the target's.
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        // A rename needs write permission on the folder only, so without this check a read-only
        // file would be replaced.
        if (::access(target.c_str(), W_OK) != 0)
            return false;
        exists = true;
    }

    std::string name = target + ".XXXXXX";
    const int fd = ::mkstemp(&name[0]);
    if (fd < 0)
        return false;
    bool ok = writeFully(fd, data.data(), data.size());
    if (ok && exists) {
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
        // Only root may give the file away; anyone else keeps their own.
        if (ok && ::geteuid() == 0)
            ok = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    }
    // The data must reach the disk before the name does, or a crash could leave the new name on
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // Close comes first in the expression so that the descriptor is released even after a failed
    // step.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.c_str());
        return false;
    }
    // Make the rename itself durable; a folder that cannot be synced does not undo it.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
