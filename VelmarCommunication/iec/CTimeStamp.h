#pragma once

// Time tag of an information object in one of the binary forms CP24Time2a (3),
// CP32Time2a (4), the five-byte form without milliseconds (5) and CP56Time2a
// (7); the form code is the form's length in bytes, 0 for no time.

#include "IecElements.h"

#include <UsecTime.h>

#include <cstdint>
#include <ostream>

namespace iec {

class CTimeStamp
{
public:
    struct TData24 : TIecType_Base
    {
        std::uint16_t ms = 0;
        std::uint8_t minute = 0;
        void write(std::uint8_t *out) const override;
        void read(const std::uint8_t *in) override;
    };
    struct TData32 : TIecType_Base
    {
        std::uint32_t word = 0;
        void write(std::uint8_t *out) const override { bits::put32(out, word); }
        void read(const std::uint8_t *in) override { word = bits::le32(in); }
    };
    struct TData40 : TIecType_Base
    {
        std::uint8_t minute = 0;
        std::uint32_t word = 0;
        void write(std::uint8_t *out) const override;
        void read(const std::uint8_t *in) override;
    };
    struct TData56 : TIecType_Base
    {
        std::uint16_t ms = 0;
        std::uint8_t minute = 0;
        std::uint32_t word = 0;
        void write(std::uint8_t *out) const override;
        void read(const std::uint8_t *in) override;
    };

    CTimeStamp() = default;

    void fromBytes(int form, const std::uint8_t *bytes);
    void now(int form);
    void write(std::uint8_t *out) const;

    int form() const { return m_form; }
    bool valid() const { return m_valid; }

    int milliseconds() const;
    int seconds() const;
    int minutes() const;
    int hours() const;
    int dayOfMonth() const;
    int dayOfWeek() const;
    int month() const;
    int year() const;
    bool isInvalid() const;
    bool summerTime() const;
    // The reserve bits of the form in use, or -1.
    int res1() const;
    int res2() const;
    int res3() const;
    int res4() const;

    void print(std::ostream &out) const;
    UsecTime toUsecTime() const;

    // Source of the system time in microseconds since 1970 (UTC); null restores
    // the real clock. For tests.
    static void setClock(std::int64_t (*utcNowUs)());

    TData24 d24;
    TData32 d32;
    TData40 d40;
    TData56 d56;

private:
    int msField() const;
    int minuteOctet() const;
    std::uint32_t dateWord() const; // word of forms 5 and 7
    std::int64_t completeWithoutDate() const;

    bool m_valid = false;
    int m_form = 0;
};

} // namespace iec
