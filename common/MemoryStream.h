#pragma once

#include <vector>

// A byte buffer with independent read and write positions. Either over a
// std::vector (borrowed, or owned when none is given) that grows on writes,
// or over a fixed range that never grows. Reads that do not fit set
// readOverflow instead of throwing; callers test the flag once at the end.
class MemoryStream
{
public:
    explicit MemoryStream(std::vector<char>* vector = nullptr);
    // Fixed range [first, last); a null last ends the range at the first zero byte.
    MemoryStream(char* first, char* last);
    ~MemoryStream();

    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Resizes the vector to n bytes (new bytes zero), keeping all offsets.
    void reserve(int n);
    // Makes the valid data n bytes long; false when it cannot grow.
    bool setSize(int n);

    int size() const { return int(end - begin); }
    int readOffset() const { return int(readPos - begin); }
    int writeOffset() const { return int(writePos - begin); }
    int bytesLeft() const { return int(end - readPos); }

    std::vector<char>* buffer = nullptr;
    char* readPos = nullptr;
    char* writePos = nullptr;
    char* begin = nullptr;
    char* end = nullptr;
    bool readOverflow = false;
    bool writeOverflow = false;
    bool ownsBuffer = false;
};
