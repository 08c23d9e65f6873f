/*
 * Describes the known ASDU types and uses those descriptions to check, walk and build ASDUs. A
 * library holds one CType per type id, with element size, time tag size and flags; the derived
 * libraries fill or thin out this table in their constructors. CASDU and its iterator look the
 * type up and step through the objects by those sizes. createASDU goes the other way and lays out
 * header, addresses and time tag for a single object. The address sizes and the sequence flag of
 * the library apply to both directions, so an ASDU needs its library to stay alive.
 */
#include "CTypeLibrary.h"

#include <LogContext.h>

#include <QtGlobal>

#include <algorithm>
#include <typeinfo>

namespace iec {

// The lowest octet comes first: 34 12 00 (hex) with size 3 gives 0x1234. Size 0 gives 0, and the
// limit of 4 keeps the shift within 32 bits.
std::uint32_t readAddress(const std::uint8_t *p, int size)
{
    std::uint32_t v = 0;
    for (int i = 0; i < size && i < 4; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

CType::CType(LogContext *log, std::uint8_t id, const std::string &name, std::uint8_t elementSize,
             std::uint8_t timeSize, int flags, const std::string &elementClass)
    : log(log), id(id), name(name), elementSize(elementSize), timeSize(timeSize), flags(flags),
      elementClass(elementClass)
{
}

int CType::elementLength(const std::uint8_t *, const std::uint8_t *) const
{
    return elementSize;
}

// Expects the payload between first and end to match the object count exactly. The low seven bits
// of the second head octet are the count; the top bit tells whether the elements follow one shared
// address.
bool CType::CheckASDUSizing(const std::uint8_t *head, const CTypeLibrary &library, const std::uint8_t *first,
                            const std::uint8_t *end) const
{
    const long n = head[1] & 0x7F;
    const bool sequence = ((head[1] >> 7) & 1) == library.sequenceFlag;
    const long a = library.objectAddressSize;
    const long payload = end - first;
    // With element size 5, address size 3, no time tag and n = 2, a sequence needs 2 * 5 + 3 = 13
    // bytes and separate objects need (3 + 5) * 2 = 16.
    const long expected = sequence ? n * elementSize + a + timeSize : (a + elementSize + timeSize) * n;
    if (payload == expected)
        return true;
    LogLine(log, 3) << (sequence ? "CheckASDUSizing size not equal, is Single Object"
                                 : "CheckASDUSizing size not equal, is not Single Object");
    LogLine(log, 3) << "CheckASDUSizing ObjectAddressSize=" << a;
    LogLine(log, 3) << "CheckASDUSizing ElementSize=" << int(elementSize);
    LogLine(log, 3) << "CheckASDUSizing StructureClassifier.GetCount()=" << n;
    LogLine(log, 3) << "CheckASDUSizing GetScadaTimeFormat=" << int(timeSize);
    return false;
}

CTypeWithPostData::CTypeWithPostData(LogContext *log, std::uint8_t id, const std::string &name,
                                     std::uint8_t elementSize, std::uint8_t timeSize, int flags,
                                     const std::string &elementClass, std::uint8_t postDataOffset)
    : CType(log, id, name, elementSize, timeSize, flags, elementClass), postDataOffset(postDataOffset)
{
}

// The octet at postDataOffset tells how many bytes follow the fixed part: with element size 4, a
// value of 10 gives 14. When that octet lies beyond the end, the fixed size is returned without
// reading it.
int CTypeWithPostData::elementLength(const std::uint8_t *pos, const std::uint8_t *end) const
{
    if (end - pos <= postDataOffset)
        return elementSize;
    return elementSize + pos[postDataOffset];
}

// The lengths vary by element, so the total can't be computed up front. The objects are walked one
// by one instead and have to end exactly at the last byte.
bool CTypeWithPostData::CheckASDUSizing(const std::uint8_t *head, const CTypeLibrary &library,
                                        const std::uint8_t *first, const std::uint8_t *end) const
{
    qDebug("CTypeWithPostData::CheckASDUSizing");
    const int n = head[1] & 0x7F;
    const bool sequence = ((head[1] >> 7) & 1) == library.sequenceFlag;
    const long a = library.objectAddressSize;
    const std::uint8_t *p = first;
    const std::uint8_t *stop = end;
    long stride = elementSize;
    long lengthAt = postDataOffset;
    if (sequence) {
        // A sequence has one address in front and one time tag at the end, so both are taken off
        // before the walk.
        p += a;
        stop -= timeSize;
    } else {
        // Separate objects carry address and time tag themselves, which also moves the length
        // octet back by the address size.
        stride = a + elementSize + timeSize;
        lengthAt += a;
    }
    if (stop < p)
        return false;
    for (int i = 0; i < n; ++i) {
        // Both tests come before p[lengthAt] is read, so a truncated object fails without a read
        // past the end.
        if (stop - p < stride || stop - p <= lengthAt)
            return false;
        p += stride + p[lengthAt];
        if (p > stop)
            return false;
    }
    return p == stop;
}

// Keeps the pointer and copies nothing, so the bytes have to outlive the ASDU unless it owns them
// itself.
CASDU::CASDU(const CTypeLibrary *library, int length, const std::uint8_t *data)
    : library(library), length(length), data(data)
{
}

bool CASDU::isSequence() const
{
    return ((data[1] >> 7) & 1) == library->sequenceFlag;
}

// Sets up the walk so that next and atEnd need no case for sequences: there, address and time size
// per element are 0 and the shared time tag lies outside the range. Reads the first two octets,
// which therefore have to exist.
CASDU::ElementIterator CASDU::begin() const
{
    ElementIterator it;
    it.asdu = this;
    it.type = library->type(data[0]);
    const int head = library->objectsOffset();
    if (isSequence()) {
        it.pos = data + std::min(length, head + library->objectAddressSize);
        // The clamping turns an ASDU too short for its address or time tag into an empty range
        // rather than one that runs backwards.
        it.end = data + std::max(length - (it.type ? it.type->timeSize : 0), int(it.pos - data));
        it.addressSize = 0;
        it.timeSize = 0;
    } else {
        it.pos = data + std::min(length, head);
        it.end = data + length;
        it.addressSize = library->objectAddressSize;
        it.timeSize = it.type ? it.type->timeSize : 0;
    }
    return it;
}

// The first element's place in the data, behind the first object address; null when there is no
// mutable data. The length is not checked.
std::uint8_t *CASDU::elementPosition()
{
    std::uint8_t *d = mutableData();
    return d ? d + library->objectsOffset() + library->objectAddressSize : nullptr;
}

bool CASDU::ElementIterator::atEnd() const
{
    if (!type || pos >= end)
        return true;
    // A remainder too small for a whole object ends the walk. The object count in the head is not
    // consulted here, so agreement with it rests on CheckASDUSizing.
    return end - pos < addressSize + type->elementLength(pos + addressSize, end) + timeSize;
}

// Elements of a sequence share one stamp. Types without a time tag, and tags that would lie
// outside the data, give a default stamp with form 0.
CTimeStamp CASDU::ElementIterator::timeStamp() const
{
    CTimeStamp t;
    if (!type || type->timeSize == 0)
        return t;
    const std::uint8_t *at = nullptr;
    if (asdu->isSequence()) // the one time tag at the end
        at = asdu->data + asdu->length - type->timeSize;
    else
        at = pos + addressSize + type->elementLength(pos + addressSize, end);
    if (at < asdu->data || at + type->timeSize > asdu->data + asdu->length)
        return t;
    t.fromBytes(type->timeSize, at);
    return t;
}

std::uint32_t CASDU::ElementIterator::objectAddress() const
{
    const CTypeLibrary *lib = asdu->library;
    // A sequence transmits just the first address and the others count up from it: with 100 in the
    // data, index 2 is object 102.
    if (asdu->isSequence())
        return readAddress(asdu->data + lib->objectsOffset(), lib->objectAddressSize) + std::uint32_t(index);
    return readAddress(pos, addressSize);
}

// Call it only while atEnd is false: it uses the type unchecked and reads the current element's
// length before moving on.
void CASDU::ElementIterator::next()
{
    ++index;
    pos += addressSize + type->elementLength(pos + addressSize, end) + timeSize;
}

CTypeLibrary::CTypeLibrary(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize)
    : log(log), originatorSize(originator ? 1 : 0),
      commonAddressSize(static_cast<std::uint8_t>(std::clamp(stationAddressSize, 0, 4))),
      objectAddressSize(static_cast<std::uint8_t>(std::clamp(objectAddressSize, 0, 4)))
{
}

CTypeLibrary::~CTypeLibrary()
{
    for (CType *t : m_types)
        delete t;
}

// Takes ownership and frees a type already held under the same id. Pointers to the old type, such
// as those in iterators, become invalid.
void CTypeLibrary::add(CType *type)
{
    delete m_types[type->id];
    m_types[type->id] = type;
}

void CTypeLibrary::remove(int id)
{
    delete m_types[id];
    m_types[id] = nullptr;
}

// Builds an ASDU with one object and leaves the element bytes to the caller. On failure the result
// is empty and error is 1 for an unknown type, 2 for a type without the AllowSq0 flag and 5 for a
// time form that differs from the type's.
CASDUPtr CTypeLibrary::createASDU(const CASDU::Request &request, int &error) const
{
    error = 0;
    const CType *t = type(request.typeId);
    if (!t) {
        error = 1;
        return {};
    }
    if (!(t->flags & CType::AllowSq0)) {
        error = 2;
        return {};
    }
    if (request.time.form() != t->timeSize) {
        error = 5;
        return {};
    }
    // With originator, two-octet station address and three-octet object address, a one-octet
    // element without time gives 3 + 1 + 2 + 3 + 1 = 10.
    const int length = 3 + originatorSize + commonAddressSize + objectAddressSize + t->elementSize + t->timeSize
                       + request.extraLength;
    auto asdu = boost::shared_ptr<CASDU>(new CASDU(this, length, nullptr));
    // A caller's buffer has to hold the full length and is not cleared. Otherwise the ASDU owns a
    // zeroed one, with spare room around the data that length does not count.
    std::uint8_t *d = request.buffer;
    if (!d) {
        asdu->m_owned.assign(headerReserve + trailerReserve + length, 0);
        d = asdu->m_owned.data() + headerReserve;
    }
    asdu->data = d;
    d[0] = request.typeId;
    // One object, with the top bit opposite to the library's sequence flag, so that isSequence
    // answers false.
    d[1] = sequenceFlag == 0 ? 0x81 : 0x01;
    d[2] = request.cause;
    // The originator is written even when the library has none; the addresses then start at this
    // same octet and replace it.
    d[3] = request.originator;
    std::uint8_t *p = d + 2 + 1 + originatorSize;
    for (int i = 0; i < commonAddressSize; ++i)
        *p++ = static_cast<std::uint8_t>(request.commonAddress >> (8 * i));
    for (int i = 0; i < objectAddressSize; ++i)
        *p++ = static_cast<std::uint8_t>(request.objectAddress >> (8 * i));
    // Placed from the end, so that it also follows the extra bytes asked for with extraLength.
    if (request.time.form() != 0)
        request.time.write(d + length - t->timeSize);
    return asdu;
}

namespace iec101 {

namespace {
template <typename Record>
std::string cls()
{
    // The text depends on the compiler, so it is fit for comparison with other typeid names of the
    // same build, not for storage.
    return typeid(Record).name();
}

// Sizes are in octets; time is also the CTimeStamp form that createASDU demands for the type.
struct Row
{
    int id;
    const char *name;
    int size;
    int time;
    int flags;
    std::string elementClass;
};
} // namespace

CTypeLibrary101::CTypeLibrary101(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize)
    : CTypeLibrary(log, originator, stationAddressSize, objectAddressSize)
{
    // C_CS_NA has its seven octets as element and no time tag, so createASDU wants a request
    // without time for it. C_RD_NA has size 0: its object is just the address.
    const Row rows[] = {
        {1, "M_SP_NA", 1, 0, 3, cls<TM_SP_Base>()},      {2, "M_SP_TA", 1, 3, 1, cls<TM_SP_Base>()},
        {3, "M_DP_NA", 1, 0, 3, cls<TM_DP_Base>()},      {4, "M_DP_TA", 1, 3, 1, cls<TM_DP_Base>()},
        {5, "M_ST_NA", 2, 0, 3, cls<TM_ST_Base>()},      {6, "M_ST_TA", 2, 3, 1, cls<TM_ST_Base>()},
        {7, "M_BO_NA", 5, 0, 3, cls<TM_BO_Base>()},      {8, "M_BO_TA", 5, 3, 1, cls<TM_BO_Base>()},
        {9, "M_ME_NA", 3, 0, 3, cls<TM_ME_SBase>()},     {10, "M_ME_TA", 3, 3, 1, cls<TM_ME_SBase>()},
        {11, "M_ME_NB", 3, 0, 3, cls<TM_ME_SDBase>()},   {12, "M_ME_TB", 3, 3, 1, cls<TM_ME_SDBase>()},
        {13, "M_ME_NC", 5, 0, 3, cls<TM_ME_SFBase>()},   {14, "M_ME_TC", 5, 3, 1, cls<TM_ME_SFBase>()},
        {15, "M_IT_NA", 5, 0, 3, cls<TM_IT_Base>()},     {16, "M_IT_TA", 5, 3, 1, cls<TM_IT_Base>()},
        {17, "M_EP_TA", 3, 3, 1, cls<TM_EP_Base>()},     {18, "M_EP_TB", 4, 3, 5, cls<TM_EP_PhBase>()},
        {19, "M_EP_TC", 4, 3, 5, cls<TM_EP_CmdBase>()},  {20, "M_PS_NA", 5, 0, 3, cls<TM_PS_NA>()},
        {21, "M_ME_ND", 2, 0, 3, cls<TM_ME_ND>()},       {45, "C_SC_NA", 1, 0, 5, cls<TC_SC_Base>()},
        {46, "C_DC_NA", 1, 0, 5, cls<TC_DC_Base>()},     {47, "C_RC_NA", 1, 0, 5, cls<TC_RC_Base>()},
        {48, "C_SE_NA", 3, 0, 5, cls<TC_SE_Base>()},     {49, "C_SE_NB", 3, 0, 5, cls<TC_SE_Base>()},
        {50, "C_SE_NC", 5, 0, 5, cls<TC_SE_FBase>()},    {51, "C_BO_NA", 4, 0, 5, cls<TC_BO_Base>()},
        {70, "M_EI_NA", 1, 0, 5, cls<TM_EI_NA>()},       {100, "C_IC_NA", 1, 0, 5, cls<TC_IC_NA>()},
        {101, "C_CI_NA", 1, 0, 5, cls<TC_CI_NA>()},      {102, "C_RD_NA", 0, 0, 5, cls<TC_RD_NA>()},
        {103, "C_CS_NA", 7, 0, 5, cls<TTC_CS_NA>()},     {104, "C_TS_NA", 2, 0, 5, cls<TC_TS_NA_struct>()},
        {105, "C_RP_NA", 1, 0, 5, cls<TC_RP_NA>()},      {106, "C_CD_NA", 2, 0, 5, cls<TC_CD_NA>()},
        {110, "P_ME_NA", 3, 0, 5, cls<TP_ME_Base>()},    {111, "P_ME_NB", 3, 0, 5, cls<TP_ME_Base>()},
        {112, "P_ME_NC", 5, 0, 5, cls<TP_ME_NC>()},      {113, "P_AC_NA", 1, 0, 5, cls<TP_AC_NA>()},
        {120, "F_FR_NA", 6, 0, 5, cls<TF_FR_NA>()},      {121, "F_SR_NA", 7, 0, 5, cls<TF_SR_NA>()},
        {122, "F_SC_NA", 4, 0, 5, cls<TF_SC_NA>()},      {123, "F_LS_NA", 5, 0, 5, cls<TF_LS_NA>()},
        {124, "F_AF_NA", 4, 0, 5, cls<TF_AF_NA>()},      {126, "F_DR_TA", 6, 7, 5, cls<TF_DR_TA>()},
        {136, "M_BO_TC", 1, 7, 2, cls<TM_BO_TC>()},      {139, "M_ME_NE", 1, 0, 3, cls<TM_ME_NE>()},
        {144, "M_ME_TI", 3, 7, 2, cls<TM_ME_SDBase>()},  {145, "M_ME_TJ", 5, 7, 2, cls<TM_ME_SFBase>()},
    };
    for (const Row &r : rows)
        add(new CType(log, static_cast<std::uint8_t>(r.id), r.name, static_cast<std::uint8_t>(r.size),
                      static_cast<std::uint8_t>(r.time), r.flags, r.elementClass));
    // The segment type has a variable length, given by the octet at offset 3, and so needs the
    // derived class.
    add(new CTypeWithPostData(log, 125, "F_SG_NA", 4, 0, 5, cls<TF_SG_NA>(), 3));
}

CTypeLibrary101Extended::CTypeLibrary101Extended(LogContext *log, bool originator, int stationAddressSize,
                                                 int objectAddressSize)
    : CTypeLibrary101(log, originator, stationAddressSize, objectAddressSize)
{
    // These ids don't occur in the base table, so nothing is replaced. They carry the seven-octet
    // time tag.
    const Row rows[] = {
        {30, "M_SP_TB", 1, 7, 1, cls<TM_SP_Base>()},     {31, "M_DP_TB", 1, 7, 1, cls<TM_DP_Base>()},
        {32, "M_ST_TB", 2, 7, 1, cls<TM_ST_Base>()},     {33, "M_BO_TB", 5, 7, 1, cls<TM_BO_Base>()},
        {34, "M_ME_TD", 3, 7, 1, cls<TM_ME_SBase>()},    {35, "M_ME_TE", 3, 7, 1, cls<TM_ME_SDBase>()},
        {36, "M_ME_TF", 5, 7, 1, cls<TM_ME_SFBase>()},   {37, "M_IT_TB", 5, 7, 1, cls<TM_IT_Base>()},
        {38, "M_EP_TD", 3, 7, 1, cls<TM_EP_Base>()},     {39, "M_EP_TE", 4, 7, 1, cls<TM_EP_PhBase>()},
        {40, "M_EP_TF", 4, 7, 1, cls<TM_EP_CmdBase>()},  {58, "C_SC_TA", 1, 7, 5, cls<TC_SC_Base>()},
        {59, "C_DC_TA", 1, 7, 5, cls<TC_DC_Base>()},     {60, "C_RC_TA", 1, 7, 5, cls<TC_RC_Base>()},
        {61, "C_SE_TA", 3, 7, 5, cls<TC_SE_Base>()},     {62, "C_SE_TB", 3, 7, 5, cls<TC_SE_Base>()},
        {63, "C_SE_TC", 5, 7, 5, cls<TC_SE_FBase>()},    {64, "C_BO_TA", 4, 7, 5, cls<TC_BO_Base>()},
        {107, "C_TS_TA", 2, 7, 5, cls<TC_TS_NA_struct>()},
    };
    for (const Row &r : rows)
        add(new CType(log, static_cast<std::uint8_t>(r.id), r.name, static_cast<std::uint8_t>(r.size),
                      static_cast<std::uint8_t>(r.time), r.flags, r.elementClass));
}

} // namespace iec101

namespace iec104 {

CTypeLibrary104::CTypeLibrary104(LogContext *log, bool originator, int stationAddressSize, int objectAddressSize)
    : CTypeLibrary101Extended(log, originator, stationAddressSize, objectAddressSize)
{
    // Drops the types with a three-octet time tag, plus 104 and 106. This has to follow the base
    // constructors, which put them in the table; createASDU then refuses these ids with error 1.
    for (int id : {2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 104, 106})
        remove(id);
}

} // namespace iec104
} // namespace iec
