/*
 * Converts information elements between their bytes in an ASDU and C++ values. Each decoded record
 * keeps its quality, qualifier or command octet exactly as it stands on the wire, and the
 * accessors pick bit fields out of it on demand through the helpers in bits, so reserved bits
 * survive a read followed by a write. Values wider than an octet are held in native form and are
 * put into little-endian order by read and write. The intermediate classes each add one octet
 * layout, and the templates put a number in front of whichever layout they are given.
 */
#pragma once

// Information elements of IEC 60870-5-101/104 ASDUs: small value records that
// read and write their bytes (little-endian values, quality or qualifier octet
// last) and give access to their bit fields.

#include <cstdint>
#include <cstring>

namespace iec {

class TIecType_Base
{
public:
    // No length is passed in either direction, so the caller must provide the full size of the
    // record: 1 byte for a bare octet, 3 with a 16-bit value, 5 with a 32-bit value, 7 for
    // TTC_CS_NA.
    virtual void write(std::uint8_t *out) const = 0;
    // The default leaves the record unchanged, so a type that is never decoded only has to supply
    // write.
    virtual void read(const std::uint8_t *in) { (void)in; }
    virtual ~TIecType_Base() = default;
};

namespace bits {
// Shifts the field down to bit 0 and masks off what lies above it: get(0x90, 4, 1) gives 1 and
// get(0x90, 0, 2) gives 0. The width must stay below 32, since shifting 1u by 32 is undefined.
inline int get(std::uint32_t word, int first, int width)
{
    return static_cast<int>((word >> first) & ((1u << width) - 1u));
}
// Replaces only the field and keeps the other bits. A value too large for the field loses its
// upper bits instead of spilling into the neighbours: 5 in a field of width 2 is stored as 1.
inline void set(std::uint32_t &word, int first, int width, std::uint32_t value)
{
    const std::uint32_t mask = ((1u << width) - 1u) << first;
    word = (word & ~mask) | ((value << first) & mask);
}
// Works on a 32-bit copy, whose type selects the overload above rather than this one again. The
// field has to lie within bits 0 to 7, as the cast back drops anything higher.
inline void set(std::uint8_t &octet, int first, int width, std::uint32_t value)
{
    std::uint32_t w = octet;
    set(w, first, width, value);
    octet = static_cast<std::uint8_t>(w);
}
inline std::uint16_t le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t *p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
} // namespace bits

namespace iec101 {

// An element of one quality/qualifier octet and an optional value in front of it.
class TOctetElement : public TIecType_Base
{
public:
    std::uint8_t octet = 0;

protected:
    int field(int first, int width) const { return bits::get(octet, first, width); }
    // A negative value wraps to unsigned and is then cut to the field width, so -1 in five bits is
    // stored as 31.
    void setField(int first, int width, int value) { bits::set(octet, first, width, static_cast<std::uint32_t>(value)); }
};

// Quality bits shared by the monitoring records: BL 4, SB 5, NT 6, IV 7.
class TQualityElement : public TOctetElement
{
public:
    bool BL() const { return field(4, 1) != 0; }
    bool SB() const { return field(5, 1) != 0; }
    bool NT() const { return field(6, 1) != 0; }
    bool IV() const { return field(7, 1) != 0; }
    void setBL(bool v) { setField(4, 1, v); }
    void setSB(bool v) { setField(5, 1, v); }
    void setNT(bool v) { setField(6, 1, v); }
    void setIV(bool v) { setField(7, 1, v); }
};

// The point state shares the octet with the quality bits: 0x81 reads as SPI on and IV set.
class TM_SP_Base : public TQualityElement
{
public:
    void write(std::uint8_t *out) const override { out[0] = octet; }
    void read(const std::uint8_t *in) override { octet = in[0]; }
    bool SPI() const { return field(0, 1) != 0; }
    void setSPI(bool v) { setField(0, 1, v); }
};

// The state takes two bits here, so DPI ranges from 0 to 3 and the quality bits keep their places.
class TM_DP_Base : public TQualityElement
{
public:
    void write(std::uint8_t *out) const override { out[0] = octet; }
    void read(const std::uint8_t *in) override { octet = in[0]; }
    int DPI() const { return field(0, 2); }
    void setDPI(int v) { setField(0, 2, v); }
};

// QDS: OV bit 0 besides the shared quality bits.
class TQdsElement : public TQualityElement
{
public:
    bool OV() const { return field(0, 1) != 0; }
    void setOV(bool v) { setField(0, 1, v); }
};

class TM_BO_Base : public TQdsElement
{
public:
    std::uint32_t bitstring = 0;
    void write(std::uint8_t *out) const override
    {
        bits::put32(out, bitstring);
        out[4] = octet;
    }
    void read(const std::uint8_t *in) override
    {
        bitstring = bits::le32(in);
        octet = in[4];
    }
};

// A value of 16 or 32 bits followed by the element's octet (QDS of the
// measured values, QOS of the set-point commands).
template <class OctetElement>
class TInt16WithOctet : public OctetElement
{
public:
    std::int16_t value = 0;
    // The value passes through an unsigned type to keep its two's complement bits: -2 is written
    // as FE FF. The base class depends on the template parameter, which is why octet needs this->
    // in front.
    void write(std::uint8_t *out) const override
    {
        bits::put16(out, static_cast<std::uint16_t>(value));
        out[2] = this->octet;
    }
    void read(const std::uint8_t *in) override
    {
        value = static_cast<std::int16_t>(bits::le16(in));
        this->octet = in[2];
    }
};

template <class OctetElement>
class TFloatWithOctet : public OctetElement
{
public:
    float value = 0;
    void write(std::uint8_t *out) const override
    {
        std::uint32_t w;
        // The bit pattern is copied, not the number converted, so 1.0 goes out as 00 00 80 3F.
        // Using memcpy avoids the undefined behaviour of reading a float through an integer
        // pointer.
        std::memcpy(&w, &value, 4);
        bits::put32(out, w);
        out[4] = this->octet;
    }
    void read(const std::uint8_t *in) override
    {
        const std::uint32_t w = bits::le32(in);
        std::memcpy(&value, &w, 4);
        this->octet = in[4];
    }
};

class TM_ME_SBase : public TInt16WithOctet<TQdsElement>
{
};

class TM_ME_SFBase : public TFloatWithOctet<TQdsElement>
{
};

// Not derived from TQualityElement, because bit 4 belongs to the five-bit sequence number here and
// bits 5 and 6 are CY and CA; only IV has the same place. The sequence number runs from 0 to 31.
class TM_IT_Base : public TOctetElement
{
public:
    std::uint32_t counter = 0;
    void write(std::uint8_t *out) const override
    {
        bits::put32(out, counter);
        out[4] = octet;
    }
    void read(const std::uint8_t *in) override
    {
        counter = bits::le32(in);
        octet = in[4];
    }
    int sequence() const { return field(0, 5); }
    bool CY() const { return field(5, 1) != 0; }
    bool CA() const { return field(6, 1) != 0; }
    bool IV() const { return field(7, 1) != 0; }
    void setSequence(int v) { setField(0, 5, v); }
    void setCY(bool v) { setField(5, 1, v); }
    void setCA(bool v) { setField(6, 1, v); }
    void setIV(bool v) { setField(7, 1, v); }
};

// Command octets: QU bits 2-6, S/E bit 7.
class TCommandElement : public TOctetElement
{
public:
    void write(std::uint8_t *out) const override { out[0] = octet; }
    void read(const std::uint8_t *in) override { octet = in[0]; }
    int QU() const { return field(2, 5); }
    bool SE() const { return field(7, 1) != 0; }
    void setQU(int v) { setField(2, 5, v); }
    void setSE(bool v) { setField(7, 1, v); }
};

// Bits 0 and 1 are left free by TCommandElement for the command state: 0x81 reads as SCS on, QU 0
// and SE set.
class TC_SC_Base : public TCommandElement
{
public:
    bool SCS() const { return field(0, 1) != 0; }
    int RES() const { return field(1, 1); }
    void setSCS(bool v) { setField(0, 1, v); }
    void setRES(int v) { setField(1, 1, v); }
};

class TC_DC_Base : public TCommandElement
{
public:
    int DCS() const { return field(0, 2); }
    void setDCS(int v) { setField(0, 2, v); }
};

class TC_RC_Base : public TCommandElement
{
public:
    int RCS() const { return field(0, 2); }
    void setRCS(int v) { setField(0, 2, v); }
};

// QOS: QL bits 0-6, S/E bit 7.
class TQosElement : public TOctetElement
{
public:
    int QL() const { return field(0, 7); }
    bool SE() const { return field(7, 1) != 0; }
    void setQL(int v) { setField(0, 7, v); }
    void setSE(bool v) { setField(7, 1, v); }
};

class TC_SE_Base : public TInt16WithOctet<TQosElement>
{
};

class TC_SE_FBase : public TFloatWithOctet<TQosElement>
{
};

// The qualifier fills the whole octet, so there are no fields to mask; setQOI(20) stores 0x14, and
// only the low eight bits of a larger value are kept.
class TC_IC_NA : public TOctetElement
{
public:
    void write(std::uint8_t *out) const override { out[0] = octet; }
    void read(const std::uint8_t *in) override { octet = in[0]; }
    int QOI() const { return octet; }
    void setQOI(int v) { octet = static_cast<std::uint8_t>(v); }
};

// The seven time bytes are copied as they are, in wire order, and are not interpreted here.
class TTC_CS_NA : public TIecType_Base
{
public:
    std::uint8_t bytes[7] = {};
    void write(std::uint8_t *out) const override { std::memcpy(out, bytes, 7); }
    void read(const std::uint8_t *in) override { std::memcpy(bytes, in, 7); }
};

// Records of the type table that nothing here decodes; only their names matter.
#define IEC_NAMED_RECORD(Name)                                                                                         \
    class Name : public TIecType_Base                                                                                  \
    {                                                                                                                  \
    public:                                                                                                            \
        void write(std::uint8_t *) const override {}                                                                   \
    };
// The empty write is needed because the base declares it pure and the classes could not be
// instantiated otherwise. It leaves the output buffer untouched.
IEC_NAMED_RECORD(TM_ST_Base)
IEC_NAMED_RECORD(TM_ME_SDBase)
IEC_NAMED_RECORD(TM_EP_Base)
IEC_NAMED_RECORD(TM_EP_PhBase)
IEC_NAMED_RECORD(TM_EP_CmdBase)
IEC_NAMED_RECORD(TM_PS_NA)
IEC_NAMED_RECORD(TM_ME_ND)
IEC_NAMED_RECORD(TC_BO_Base)
IEC_NAMED_RECORD(TM_EI_NA)
IEC_NAMED_RECORD(TC_CI_NA)
IEC_NAMED_RECORD(TC_RD_NA)
IEC_NAMED_RECORD(TC_TS_NA_struct)
IEC_NAMED_RECORD(TC_RP_NA)
IEC_NAMED_RECORD(TC_CD_NA)
IEC_NAMED_RECORD(TP_ME_Base)
IEC_NAMED_RECORD(TP_ME_NC)
IEC_NAMED_RECORD(TP_AC_NA)
IEC_NAMED_RECORD(TF_FR_NA)
IEC_NAMED_RECORD(TF_SR_NA)
IEC_NAMED_RECORD(TF_SC_NA)
IEC_NAMED_RECORD(TF_LS_NA)
IEC_NAMED_RECORD(TF_AF_NA)
IEC_NAMED_RECORD(TF_SG_NA)
IEC_NAMED_RECORD(TF_DR_TA)
IEC_NAMED_RECORD(TM_BO_TC)
IEC_NAMED_RECORD(TM_ME_NE)
#undef IEC_NAMED_RECORD

} // namespace iec101
} // namespace iec
