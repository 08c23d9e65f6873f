/*
 * Keeps separate read and write positions over a growable vector or a fixed range. Valid data runs
 * from begin to end and may be shorter than the vector behind it. reserve makes room and rebases
 * the pointers without lengthening the data; setSize calls it first and only then moves the end.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

MemoryStream::MemoryStream(std::vector<char>* vector)
    : buffer(vector)
{
    if (!buffer) {
        buffer = new std::vector<char>();
        ownsBuffer = true;
    }
    // Counted before the padding byte is added, so an empty vector still gives size 0.
    int valid = int(buffer->size());
    if (buffer->empty())
        buffer->resize(1); // so that data() exists
    begin = buffer->data();
    end = begin + valid;
    readPos = begin;
    writePos = begin;
}

MemoryStream::MemoryStream(char* first, char* last)
{
    if (first && !last)
        last = first + std::strlen(first);
    begin = first;
    end = last ? last : first;
    readPos = begin;
    writePos = begin;
}

MemoryStream::~MemoryStream()
{
    if (ownsBuffer)
        delete buffer;
}

void MemoryStream::reserve(int n)
{
    if (!buffer || n < 0)
        return;
    // Resizing may move the storage, so positions are held as offsets and rebased afterwards.
    std::ptrdiff_t endOff = end - begin;
    std::ptrdiff_t readOff = readPos - begin;
    std::ptrdiff_t writeOff = writePos - begin;
    if (size_t(n) > buffer->size())
        buffer->resize(size_t(n));
    if (endOff > n)
        endOff = n;
    if (readOff > endOff) {
        readOff = endOff;
        readOverflow = true;
    }
    if (writeOff > endOff) {
        writeOff = endOff;
        writeOverflow = true;
    }
    begin = buffer->data();
    end = begin + endOff;
    readPos = begin + readOff;
    writePos = begin + writeOff;
}

bool MemoryStream::setSize(int n)
{
    if (n < 0)
        return false;
    int current = size();
    if (n > current) {
        if (!buffer)
            return false;
        size_t oldVector = buffer->size();
        reserve(n);
        // Bytes that lay beyond the valid data in a vector that had shrunk
        // become valid again: they read as zero, like fresh ones.
        size_t stale = std::min(oldVector, size_t(n));
        if (stale > size_t(current))
            std::memset(begin + current, 0, stale - size_t(current));
    }
    end = begin + n;
    // A position exactly at the new end rewinds too: setSize(4) with readPos at offset 4 restarts
    // reading at 0.
    if (end <= readPos) {
        readPos = begin;
        readOverflow = false;
    }
    if (end <= writePos) {
        writePos = begin;
        writeOverflow = false;
    }
    return true;
}
