#pragma once

// A configuration file mapped read-only and the tree parsed from it; every
// node object shares it, so its texts live as long as the last of them.
#include "JsonTree.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace VelmarConnector {

// Raised when the file cannot be opened or mapped.
class MappingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ConfigDocument
{
public:
    ConfigDocument() = default;
    ConfigDocument(const ConfigDocument&) = delete;
    ConfigDocument& operator=(const ConfigDocument&) = delete;
    ~ConfigDocument();

    // Maps the file and parses it. MappingError for a missing, unreadable or
    // empty file; what the parser throws otherwise.
    static std::shared_ptr<const ConfigDocument> read(const std::string& path);

    const JsonTree& tree() const { return document; }

private:
    JsonTree document;
    void* view = nullptr;
    size_t viewSize = 0;
};

} // namespace VelmarConnector
