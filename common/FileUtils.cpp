/*
 * Reads and writes whole files, runs a child program to its end and moves exact byte counts over
 * descriptors. The calls block until done and report failure as false. Both whole-file functions
 * open the path nativePath gives them, while a program name is used as it stands. readFully and
 * writeFully share one loop, which they hand a step that does a single transfer from a given
 * offset.
 */
#include "FileUtils.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lets a unique_ptr close the file on every return path of readWholeFile.
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string nativePath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool readWholeFile(const std::string& path, std::vector<char>& data)
{
    std::FILE* raw = std::fopen(nativePath(path).c_str(), "rb");
    if (!raw)
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(raw);

    struct stat st{};
    // On Linux a directory can be opened for reading, so it has to be turned away here.
    if (fstat(fileno(raw), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (fseeko(raw, 0, SEEK_END) != 0)
        return false;
    const off_t size = ftello(raw);
    if (size < 0 || fseeko(raw, 0, SEEK_SET) != 0)
        return false;
    if (size == 0) {
        data.clear();
        return true;
    }

    // Read into a fresh buffer so that a failed read leaves data untouched.
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // A file that shrank after its size was taken gives a short read and so counts as failed.
    if (std::fread(buffer.data(), 1, buffer.size(), raw) != buffer.size())
        return false;
    data.swap(buffer);
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<char>& data, bool append)
{
    if (data.empty())
        return false;
    std::FILE* file = std::fopen(nativePath(path).c_str(), append ? "ab" : "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up first here.
    // The file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool runShellCommand(const std::string& arguments, const std::string& program, std::string& output)
{
    // No text means no arguments, not one empty argument.
    QStringList args;
    // Empty parts are kept: "a  b" with two blanks gives "a", "" and "b".
    if (!arguments.empty())
        args = QString::fromUtf8(arguments.data(), int(arguments.size())).split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QString::fromUtf8(program.data(), int(program.size())), args, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return false;
    // Nothing is ever sent; a child reading its input must see the end
    // instead of waiting for ever.
    process.closeWriteChannel();
    // Waits without a time limit. The exit code is not looked at, so a program that started gives
    // true even if it then fails.
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    output.assign(out.constData(), size_t(out.size()));
    return true;
}

namespace {

// Repeats a read or write step until size bytes went through.
template <typename Step>
bool transferFully(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        // The step gets the bytes done so far as its offset. A result of 0, such as the end of the
        // file, ends the loop as a failure; a size of 0 succeeds without calling step.
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool readFully(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    return transferFully(size, [&](size_t done) { return ::read(fd, bytes + done, size - done); });
}

bool writeFully(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    return transferFully(size, [&](size_t done) { return ::write(fd, bytes + done, size - done); });
}
