/*
 * Encodes and decodes one frame as a 4-byte size followed by a body whose sections depend on
 * command and isReply. Reading waits until the whole body has arrived, then parses it in a stream
 * cut to that size; writing puts down a zero size, appends the body and patches the size
 * afterwards. Both directions ask hasFileSection about the file part, and the field order in
 * readBody must match writeToByteStream, since nothing in the encoding names a field.
 */
#include "ZurerareFrame.h"

#include "StreamHelpers.h"

#include <limits>

using namespace Velmar;

namespace {

// Smallest encoding of one file entry: empty-text length, time, content length.
constexpr std::int64_t kMinFileEntryBytes = 4 + 8 + 4;

// Reads one text; a length of 0 leaves the field as it was. False when the
// text runs past the end of the frame.
bool readText(BinaryStream &s, std::string &out)
{
    char *data = nullptr;
    int length = 0;
    if (!s.readView(data, length, 4))
        return false;
    // The length counts the closing zero byte that writeText adds: "abc" arrives with length 4 and
    // keeps 3 characters, an empty text arrives with length 1 and clears the field.
    if (length > 0)
        out.assign(data, static_cast<std::size_t>(length - 1));
    return true;
}

bool readU8(BinaryStream &s, std::uint8_t &out)
{
    unsigned char b = 0;
    s.readByte(b);
    // A short read shows in the stream's flag, and out then keeps its old value.
    if (s.stream->readOverflow)
        return false;
    out = b;
    return true;
}

bool readU32(BinaryStream &s, std::uint32_t &out)
{
    unsigned v = 0;
    s.readUInt32(v);
    if (s.stream->readOverflow)
        return false;
    out = v;
    return true;
}

// The body after the size field, read from a stream that ends with the frame.
bool readBody(BinaryStream &s, ZurerareFrame &f)
{
    MemoryStream &m = *s.stream;
    if (!readU8(s, f.command) || !readU8(s, f.success) || !readU8(s, f.isReply) || !readText(s, f.message))
        return false;

    // Depends on the command and isReply just read, so those bytes must come first.
    if (f.hasFileSection()) {
        std::uint32_t count = 0;
        if (!readU32(s, count))
            return false;
        // Checked against the bytes present before the list grows.
        if (static_cast<std::int64_t>(count) > stream::bytesLeft(m) / kMinFileEntryBytes)
            return false;
        // With 160 bytes left at most 10 entries get here, because 160 / 16 = 10.
        f.files.resize(count);
        for (auto &file : f.files) {
            if (!readText(s, file.name))
                return false;
            const std::uint64_t time = stream::readU64(s);
            std::uint32_t length = 0;
            if (!readU32(s, length))
                return false;
            // Tested before the range is built, because a pointer past the end of the buffer must
            // not even be formed.
            if (static_cast<std::int64_t>(length) > stream::bytesLeft(m))
                return false;
            file.time = UsecTime(false);
            file.time.usec = static_cast<std::int64_t>(time);
            file.content.assign(m.readPos, m.readPos + length);
            // The content was taken straight from the buffer, so the position is moved by hand;
            // otherwise the next field would be read out of the content.
            m.readPos += length;
        }
        if (!readText(s, f.remoteDir) || !readText(s, f.localDir) || !readU8(s, f.filesFlag))
            return false;
    }

    // Replies and requests of this command have different tails, so isReply picks the layout.
    if (f.command == ZurerareFrame::SystemCommandOutput) {
        if (f.isReply)
            return readText(s, f.commandOutput) && readText(s, f.commandError);
        return readU8(s, f.spare1) && readU8(s, f.spare2) && readText(s, f.spareText) && readText(s, f.commandLine)
            && readText(s, f.workDir);
    }
    return true;
}

void writeText(BinaryStream &s, const std::string &text)
{
    s.writeUInt32(static_cast<unsigned>(text.size() + 1));
    stream::writeBytes(s, text.data(), text.size());
    s.writeByte(0);
}

} // namespace

ZurerareFrame::ZurerareFrame() = default;

const char *ZurerareFrame::commandName(int code)
{
    switch (code) {
    case NO:
        return "NO";
    case SystemCommandOutput:
        return "SystemCommandOutput";
    case SendFiles:
        return "SendFiles";
    case GetFiles:
        return "GetFiles";
    default:
        return "Unknown";
    }
}

// A SendFiles reply has no file section and ends after message.
bool ZurerareFrame::hasFileSection() const
{
    // Get requests carry the names and both folders so that the agent learns what to send.
    return (command == SendFiles && !isReply) || command == GetFiles;
}

void ZurerareFrame::clearFields()
{
    // A new field must be reset here too: readText leaves a field alone on length 0, so an old
    // value would show up in the next message.
    size = 0;
    command = NO;
    success = 1;
    isReply = 0;
    message.clear();
    files.clear();
    remoteDir.clear();
    localDir.clear();
    filesFlag = 0;
    spare1 = 0;
    spare2 = 0;
    spareText.clear();
    commandLine.clear();
    workDir.clear();
    commandOutput.clear();
    commandError.clear();
}

std::uint32_t ZurerareFrame::dataSize() const
{
    // Summed in 64 bits and capped, so a total of 4294967296 gives 4294967295 and not 0.
    std::uint64_t total = commandOutput.size() + commandError.size();
    for (const auto &file : files)
        total += file.content.size();
    return total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(total);
}

int ZurerareFrame::readFromByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    if (m.readOverflow || stream::bytesLeft(m) < 8) {
        m.readOverflow = true;
        return FrameReadMore;
    }
    char *const start = m.readPos;
    unsigned bodySize = 0;
    s.readUInt32(bodySize);
    // Checked before waiting for the body, or an absurd size would keep asking for more bytes.
    if (bodySize > kMaxFrameBytes) {
        clearFields();
        return FrameReadBroken;
    }
    if (stream::bytesLeft(m) < static_cast<std::int64_t>(bodySize)) {
        // Back to the size field, so that the next call starts over. With a size of 100 and 40
        // bytes present, the fields are still those of the last frame.
        m.readPos = start;
        m.readOverflow = true;
        return FrameReadMore;
    }

    // The handler reuses one frame for every message: nothing of the last one may stay.
    clearFields();
    size = bodySize;
    char *const body = m.readPos;
    bool ok = false;
    {
        // A view that ends with this frame, so no field can reach into the next message.
        MemoryStream view(body, body + bodySize);
        BinaryStream bodyStream(&view, 0);
        // Numbers in the body must be read in the same byte order as the size was.
        stream::copyByteOrder(bodyStream, s);
        ok = readBody(bodyStream, *this) && !view.readOverflow;
    }
    if (!ok) {
        clearFields();
        return FrameReadBroken;
    }
    // Bytes the layout does not know are skipped with the frame.
    m.readPos = body + bodySize;
    return FrameReadOk;
}

int ZurerareFrame::writeToByteStream(BinaryStream &s)
{
    MemoryStream &m = *s.stream;
    const int sizeAt = m.writeOffset();
    s.writeUInt32(0);
    const int bodyAt = m.writeOffset();

    s.writeByte(command).writeByte(success).writeByte(isReply);
    writeText(s, message);
    if (hasFileSection()) {
        s.writeUInt32(static_cast<unsigned>(files.size()));
        for (const auto &file : files) {
            writeText(s, file.name);
            stream::writeU64(s, static_cast<std::uint64_t>(file.time.usec));
            s.writeUInt32(static_cast<unsigned>(file.content.size()));
            stream::writeBytes(s, file.content.data(), file.content.size());
        }
        writeText(s, remoteDir);
        writeText(s, localDir);
        s.writeByte(filesFlag);
    }
    if (command == SystemCommandOutput) {
        if (isReply) {
            writeText(s, commandOutput);
            writeText(s, commandError);
        } else {
            s.writeByte(spare1).writeByte(spare2);
            writeText(s, spareText);
            writeText(s, commandLine);
            writeText(s, workDir);
        }
    }

    // Counts the body without the size field itself: an empty SendFiles reply has 3 single bytes
    // and a 5-byte empty text, so it ends 12 bytes after sizeAt and size is 8.
    size = static_cast<std::uint32_t>(m.writeOffset() - bodyAt);
    stream::writeU32At(s, sizeAt, size);
    return 0;
}
