#pragma once

// Type descriptions of the IEC 60870-5-101/104 ASDUs, the ASDU object with its
// builder and element iterator, and the size check of received ASDUs.

#include "CTimeStamp.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

class LogContext;

namespace iec {

class CTypeLibrary;

class CType
{
public:
    enum Flags { AllowSq0 = 1, AllowSq1 = 2, SingleObject = 4 };

    CType(LogContext *log, std::uint8_t id, const std::string &name, std::uint8_t elementSize,
          std::uint8_t timeSize, int flags, const std::string &elementClass);
    virtual ~CType() = default;
    virtual bool isFixedSize() const { return true; }
    virtual int elementLength(const std::uint8_t *pos, const std::uint8_t *end) const;
    // `head` is the ASDU's first two bytes, `first` the first object address.
    virtual bool CheckASDUSizing(const std::uint8_t *head, const CTypeLibrary &library, const std::uint8_t *first,
                                 const std::uint8_t *end) const;

    LogContext *log;
    std::uint8_t id;
    std::string name;
    std::uint8_t elementSize;
    std::uint8_t timeSize;
    int flags;
    std::string elementClass;
};

// A type whose elements end in a part counted by a length byte.
class CTypeWithPostData : public CType
{
public:
    CTypeWithPostData(LogContext *log, std::uint8_t id, const std::string &name, std::uint8_t elementSize,
                      std::uint8_t timeSize, int flags, const std::string &elementClass, std::uint8_t postDataOffset);
    bool isFixedSize() const override { return false; }
    int elementLength(const std::uint8_t *pos, const std::uint8_t *end) const override;
    bool CheckASDUSizing(const std::uint8_t *head, const CTypeLibrary &library, const std::uint8_t *first,
                         const std::uint8_t *end) const override;

    std::uint8_t postDataOffset;
};

class CASDU
{
public:
    struct Request
    {
        std::uint8_t typeId = 0;
        std::uint8_t cause = 0;
        std::uint8_t originator = 0;
        std::uint32_t commonAddress = 0;
        std::uint32_t objectAddress = 0;
        CTimeStamp time;
        std::uint8_t extraLength = 0;
        std::uint8_t *buffer = nullptr;
    };

    class ElementIterator
    {
    public:
        bool atEnd() const;
        // Start of the element's value (after its own address, when it has one).
        const std::uint8_t *element() const { return pos + addressSize; }
        // The element's information object address; in a sequence the one
        // address plus the element's index.
        std::uint32_t objectAddress() const;
        CTimeStamp timeStamp() const;
        void next();

        const std::uint8_t *pos = nullptr;
        const std::uint8_t *end = nullptr;
        int addressSize = 0;
        int timeSize = 0;
        int index = 0;
        const CType *type = nullptr;
        const CASDU *asdu = nullptr;
    };

    CASDU(const CTypeLibrary *library, int length, const std::uint8_t *data);

    ElementIterator begin() const;
    std::uint8_t typeId() const { return data[0]; }
    int count() const { return data[1] & 0x7F; }
    bool isSequence() const;
    // Bytes of the ASDU, writable only in a buffer built here.
    std::uint8_t *mutableData() { return m_owned.empty() ? nullptr : const_cast<std::uint8_t *>(data); }
    // The first header-reserve bytes in front of the ASDU (built here only).
    std::uint8_t *frameStart() { return m_owned.empty() ? nullptr : m_owned.data(); }
    // Position of the (first) element in an ASDU built here.
    std::uint8_t *elementPosition();

    const CTypeLibrary *library;
    int length;
    const std::uint8_t *data;

private:
    friend class CTypeLibrary;
    std::vector<std::uint8_t> m_owned;
};

using CASDUPtr = boost::shared_ptr<CASDU>;

class CTypeLibrary
{
public:
    CTypeLibrary(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize);
    virtual ~CTypeLibrary();
    CTypeLibrary(const CTypeLibrary &) = delete;
    CTypeLibrary &operator=(const CTypeLibrary &) = delete;

    // Replaces an earlier type of the same identification.
    void add(CType *type);
    void remove(int id);
    const CType *type(int id) const { return (id >= 0 && id < 256) ? m_types[id] : nullptr; }
    // Error 1: type unknown; 2: SQ = 0 not allowed; 5: time form differs.
    CASDUPtr createASDU(const CASDU::Request &request, int &error) const;
    int objectsOffset() const { return 3 + originatorSize + commonAddressSize; }

    LogContext *log;
    std::uint8_t originatorSize;
    std::uint8_t commonAddressSize;
    std::uint8_t objectAddressSize;
    std::uint8_t headerReserve = 6;
    std::uint8_t trailerReserve = 0;
    std::uint8_t maxAsduLength = 249;
    std::uint8_t sequenceFlag = 1;

protected:
    CType *m_types[256] = {};
};

namespace iec101 {
class CTypeLibrary101 : public CTypeLibrary
{
public:
    CTypeLibrary101(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize);
};
class CTypeLibrary101Extended : public CTypeLibrary101
{
public:
    CTypeLibrary101Extended(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize);
};
} // namespace iec101

namespace iec104 {
class CTypeLibrary104 : public iec101::CTypeLibrary101Extended
{
public:
    CTypeLibrary104(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize);
};
} // namespace iec104

// Little-endian unsigned value of `size` bytes (at most 4 are read).
std::uint32_t readAddress(const std::uint8_t *p, int size);

} // namespace iec
