#pragma once

// Values the runtime entry points share across the process. Every
// construction of a CoreStandartLibrary overwrites them, except the
// external-initialiser flag, which set_extinitializer / free_extinitializer
// own.

#include <cstdint>
#include <iosfwd>

struct RuntimeProcessValues
{
    // Receives writeln_internal's text; may be null.
    std::ostream* output = nullptr;
    std::int32_t protocolContextId = 0;
    // Log that also receives writeln_internal's text; may be null.
    void* logContext = nullptr;
    // For _chkstk.
    std::int64_t pageSize = 4096;
    bool externalInitializer = false;
};

RuntimeProcessValues& runtimeProcess();
