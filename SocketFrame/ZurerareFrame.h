#pragma once

// The one frame type of the controller agent's protocol, used for requests and
// replies: run a shell command, send files to the controller, get files from it.

#include "SocketFrame.h"
#include "UsecTime.h"

#include <cstdint>
#include <string>
#include <vector>

class ZurerareFrame : public Velmar::SocketFrame
{
public:
    enum Command : std::uint8_t {
        NO = 0, // no command: an empty reply slot
        SystemCommandOutput = 1,
        SendFiles = 2,
        GetFiles = 3,
    };

    struct FileEntry
    {
        // Joined to a directory by plain concatenation: directories end with a separator.
        std::string name;
        // Sent as 0 and ignored on receipt.
        UsecTime time;
        std::vector<char> content;
    };

    // A frame claiming more bytes than this is taken for a broken one rather than buffered.
    static constexpr std::uint32_t kMaxFrameBytes = 1u << 30;

    ZurerareFrame();

    // "NO", "SystemCommandOutput", "SendFiles", "GetFiles"; "Unknown" for any other code.
    static const char *commandName(int code);

    // 0 decoded, 1 more bytes needed (nothing taken), 2 broken (a count or length
    // runs past the frame's own size, or the size is beyond kMaxFrameBytes).
    int readFromByteStream(BinaryStream &stream) override;
    int writeToByteStream(BinaryStream &stream) override;
    // Shell output and error lengths plus all file contents.
    std::uint32_t dataSize() const override;

    // The file section travels with send requests and with get requests and replies.
    bool hasFileSection() const;
    // Back to the values after construction (the base fields are kept).
    void clearFields();

    std::uint32_t size = 0; // bytes of the encoding after this field
    std::uint8_t command = NO;
    std::uint8_t success = 1;
    std::uint8_t isReply = 0;
    std::string message;
    std::vector<FileEntry> files;
    std::string remoteDir;
    std::string localDir;
    std::uint8_t filesFlag = 0;
    std::uint8_t spare1 = 0;
    std::uint8_t spare2 = 0;
    std::string spareText;
    std::string commandLine;
    std::string workDir;
    std::string commandOutput;
    std::string commandError;
};
