/*
 * Converts time tags between their wire bytes, their calendar fields and microsecond times. A
 * stamp is filled by fromBytes or now, which choose the form; the getters, write, print and
 * toUsecTime then switch on that form and read the matching data member. Fields that a form lacks
 * come back as -1. The current time comes from one replaceable clock, shifted by the local time
 * zone where local time is needed.
 */
#include "CTimeStamp.h"

#include <cstdio>
#include <ctime>

namespace iec {

namespace {

// Shared by all stamps of the process.
std::int64_t (*g_clock)() = nullptr;

constexpr std::int64_t kUsPerDay = 86400000000LL;
// One microsecond under 12 hours, so that a gap of exactly 12 hours also counts as too far.
constexpr std::int64_t kUsHalfDay = 43199999999LL;

std::int64_t utcNowUs()
{
    return g_clock ? g_clock() : UsecTime(true).usec;
}

std::int64_t localNowUs()
{
    // The bias is in seconds and is added to UTC.
    return utcNowUs() + std::int64_t(localTimeZoneBias()) * 1000000;
}

} // namespace

void CTimeStamp::setClock(std::int64_t (*utcNow)())
{
    g_clock = utcNow;
}

void CTimeStamp::TData24::write(std::uint8_t *out) const
{
    bits::put16(out, ms);
    out[2] = minute;
}

void CTimeStamp::TData24::read(const std::uint8_t *in)
{
    ms = bits::le16(in);
    minute = in[2];
}

void CTimeStamp::TData40::write(std::uint8_t *out) const
{
    out[0] = minute;
    bits::put32(out + 1, word);
}

void CTimeStamp::TData40::read(const std::uint8_t *in)
{
    minute = in[0];
    word = bits::le32(in + 1);
}

void CTimeStamp::TData56::write(std::uint8_t *out) const
{
    bits::put16(out, ms);
    out[2] = minute;
    bits::put32(out + 3, word);
}

void CTimeStamp::TData56::read(const std::uint8_t *in)
{
    ms = bits::le16(in);
    minute = in[2];
    word = bits::le32(in + 3);
}

// Reads as many bytes as the form code says, so the caller has to provide them. The field values
// are not range-checked. An unsupported code is kept in m_form but leaves the stamp invalid.
void CTimeStamp::fromBytes(int form, const std::uint8_t *bytes)
{
    m_form = form;
    m_valid = true;
    switch (form) {
    case 3: d24.read(bytes); break;
    case 4: d32.read(bytes); break;
    case 5: d40.read(bytes); break;
    case 7: d56.read(bytes); break;
    default: m_valid = false; break;
    }
}

void CTimeStamp::now(int form)
{
    m_form = form;
    if (form != 3 && form != 4 && form != 5 && form != 7) {
        m_valid = false;
        return;
    }
    const std::int64_t local = localNowUs();
    UsecTime t;
    // Cuts to whole milliseconds. The double modulo keeps the remainder between 0 and 999 for
    // times before 1970 too, where a plain % would be negative.
    t.usec = local - (((local % 1000) + 1000) % 1000);
    std::tm tm{};
    t.toTm(tm);
    std::int64_t msOfDay = ((local % kUsPerDay) + kUsPerDay) % kUsPerDay / 1000;
    // Seconds and milliseconds share one field: 12.345 s becomes 12345.
    const int ms = static_cast<int>(tm.tm_sec * 1000 + msOfDay % 1000);
    // The tag counts Monday as 1 to Sunday as 7, while std::tm has Sunday as 0.
    const int dow = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    // Starting from zero leaves the reserve bits and the summer time bit clear, even when local
    // time is on summer time.
    std::uint32_t word = 0; // forms 5 and 7
    bits::set(word, 0, 5, tm.tm_hour);
    bits::set(word, 8, 5, tm.tm_mday);
    bits::set(word, 13, 3, dow);
    bits::set(word, 16, 4, tm.tm_mon + 1);
    // Only two digits are kept: 2024 is stored as 24.
    bits::set(word, 24, 7, (tm.tm_year + 1900) % 100);
    // The mask leaves the invalid bit (7) and the reserve bit (6) clear.
    const auto minute = static_cast<std::uint8_t>(tm.tm_min & 0x3F);
    switch (form) {
    case 3:
        d24.ms = static_cast<std::uint16_t>(ms);
        d24.minute = minute;
        break;
    case 4:
        d32.word = 0;
        bits::set(d32.word, 0, 16, ms);
        bits::set(d32.word, 16, 6, tm.tm_min);
        bits::set(d32.word, 24, 5, tm.tm_hour);
        break;
    case 5:
        d40.minute = minute;
        d40.word = word;
        break;
    case 7:
        d56.ms = static_cast<std::uint16_t>(ms);
        d56.minute = minute;
        d56.word = word;
        break;
    }
    m_valid = true;
}

// Writes as many bytes as the form code says, and nothing for an unsupported form.
void CTimeStamp::write(std::uint8_t *out) const
{
    switch (m_form) {
    case 3: d24.write(out); break;
    case 4: d32.write(out); break;
    case 5: d40.write(out); break;
    case 7: d56.write(out); break;
    default: break;
    }
}

// Seconds and milliseconds as one number, or -1 for form 5 and for no time. From 12345, seconds()
// takes 12 and milliseconds() 345.
int CTimeStamp::msField() const
{
    switch (m_form) {
    case 3: return d24.ms;
    case 4: return bits::get(d32.word, 0, 16);
    case 7: return d56.ms;
    default: return -1;
    }
}

// The octet carries the minute in bits 0 to 5, a reserve bit in 6 and the invalid flag in 7. For
// example, 0x9E is minute 30, flagged invalid.
int CTimeStamp::minuteOctet() const
{
    switch (m_form) {
    case 3: return d24.minute;
    case 4: return bits::get(d32.word, 16, 8);
    case 5: return d40.minute;
    case 7: return d56.minute;
    default: return -1;
    }
}

// Meaningful for forms 5 and 7 alone, so callers check the form first.
std::uint32_t CTimeStamp::dateWord() const
{
    return m_form == 5 ? d40.word : d56.word;
}

int CTimeStamp::milliseconds() const
{
    const int v = msField();
    return v < 0 ? -1 : v % 1000;
}

int CTimeStamp::seconds() const
{
    const int v = msField();
    return v < 0 ? -1 : v / 1000;
}

int CTimeStamp::minutes() const
{
    const int v = minuteOctet();
    return v < 0 ? -1 : (v & 0x3F);
}

int CTimeStamp::hours() const
{
    // In form 4 the top octet of the word holds the hour, two reserve bits and the summer time
    // bit. Forms 5 and 7 have the same octet at the bottom of their date word.
    if (m_form == 4)
        return bits::get(d32.word, 24, 5);
    if (m_form == 5 || m_form == 7)
        return bits::get(dateWord(), 0, 5);
    return -1;
}

bool CTimeStamp::summerTime() const
{
    if (m_form == 4)
        return bits::get(d32.word, 31, 1) != 0;
    if (m_form == 5 || m_form == 7)
        return bits::get(dateWord(), 7, 1) != 0;
    return false;
}

int CTimeStamp::dayOfMonth() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 8, 5) : -1;
}

int CTimeStamp::dayOfWeek() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 13, 3) : -1;
}

int CTimeStamp::month() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 16, 4) : -1;
}

int CTimeStamp::year() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 24, 7) : -1;
}

bool CTimeStamp::isInvalid() const
{
    const int v = minuteOctet();
    // The sign test is needed because -1, the answer for no time, has bit 7 set as well.
    return v >= 0 && (v & 0x80) != 0;
}

int CTimeStamp::res1() const
{
    const int v = minuteOctet();
    return v < 0 ? -1 : ((v >> 6) & 1);
}

int CTimeStamp::res2() const
{
    if (m_form == 4)
        return bits::get(d32.word, 29, 2);
    if (m_form == 5 || m_form == 7)
        return bits::get(dateWord(), 5, 2);
    return -1;
}

int CTimeStamp::res3() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 20, 4) : -1;
}

int CTimeStamp::res4() const
{
    return (m_form == 5 || m_form == 7) ? bits::get(dateWord(), 31, 1) : -1;
}

void CTimeStamp::print(std::ostream &out) const
{
    char buf[64];
    int n = -1;
    // An invalid stamp still prints its fields, with N/A directly in front.
    const char *iv = isInvalid() ? "N/A" : "";
    switch (m_form) {
    case 3:
        n = std::snprintf(buf, sizeof buf, "%s%d:%02d.%03d", iv, minutes(), seconds(), milliseconds());
        break;
    case 4:
        n = std::snprintf(buf, sizeof buf, "%s%02d:%d:%02d.%03d", iv, hours(), minutes(), seconds(), milliseconds());
        break;
    case 5:
        n = std::snprintf(buf, sizeof buf, "%s%02d.%02d.%02d, %02d:%02d", iv, dayOfMonth(), month(), year(), hours(),
                          minutes());
        break;
    case 7:
        n = std::snprintf(buf, sizeof buf, "%s%02d.%02d.%02d, %02d:%02d:%02d.%03d", iv, dayOfMonth(), month(), year(),
                          hours(), minutes(), seconds(), milliseconds());
        break;
    default:
        break;
    }
    // snprintf returns the length it needed, so a value of 64 or more means the text was cut.
    if (n < 0 || n >= int(sizeof buf)) {
        out << "N/A";
        return;
    }
    out << buf;
    if (!out)
        out.clear(), out << "N/A";
}

// Forms without a date: today's local date with the stamp's time of day, moved
// by a day when that lies more than 12 hours away from the local time now.
std::int64_t CTimeStamp::completeWithoutDate() const
{
    const std::int64_t local = localNowUs();
    const std::int64_t midnight = local - (((local % kUsPerDay) + kUsPerDay) % kUsPerDay);
    // Form 3 has no hours: its -1 hour is left to the 12-hour correction.
    const std::int64_t h = hours();
    std::int64_t t = midnight + h * 3600000000LL + std::int64_t(minutes()) * 60000000LL
                     + std::int64_t(seconds()) * 1000000LL + std::int64_t(milliseconds()) * 1000LL;
    // Near midnight the date may be off by one. At 00:10 a stamp of 23:50 first lands 23 h 40 min
    // ahead, so a day is taken off and it becomes yesterday's.
    if (t - local > kUsHalfDay)
        t -= kUsPerDay;
    else if (local - t > kUsHalfDay)
        t += kUsPerDay;
    return t;
}

UsecTime CTimeStamp::toUsecTime() const
{
    UsecTime r;
    switch (m_form) {
    case 3:
    case 4:
        r.usec = completeWithoutDate();
        break;
    case 5:
    case 7: {
        std::tm tm{};
        // The two-digit year counts from 2000: 24 gives 124, which std::tm reads as 2024.
        tm.tm_year = 100 + year();
        tm.tm_mon = month() - 1;
        tm.tm_mday = dayOfMonth();
        tm.tm_hour = hours();
        tm.tm_min = minutes();
        tm.tm_sec = 0;
        r.fromTm(tm, 0);
        // Form 5 has no seconds: its -1 s and -1 ms land 1.001 s before the minute.
        r.usec += std::int64_t(seconds()) * 1000000LL + std::int64_t(milliseconds()) * 1000LL;
        break;
    }
    default:
        // Without a usable form the result is the current UTC time, marked as valid.
        r.usec = utcNowUs();
        r.invalid = false;
        return r;
    }
    r.invalid = isInvalid();
    return r;
}

} // namespace iec
