/* Twin of widening.st: C's conversions keep the value being widened. */
#include <stdint.h>
#include <stdio.h>

/* Assigns, adds, multiplies and passes integers of different widths and signs, and prints what
   each conversion yields. The variables in main are reused from block to block, so a block relies
   on the values set just above its conversions. Expected results follow from C's integer
   promotions and usual arithmetic conversions. */
static int64_t twice64(int64_t v) { return v * 2; }
static double half(double v) { return v / 2.0; }

int main(void)
{
    int8_t s8;
    uint8_t u8;
    int16_t s16;
    uint16_t u16;
    int32_t s32, i;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
    float r;
    double d;

    u8 = 255;
    i = u8;
    printf("uint8 255 -> int32: %d\n", i);
    s16 = -2;
    /* The sign is extended first and the result taken modulo 2^32, so -2 gives 4294967294. */
    u32 = s16;
    printf("int16 -2 -> uint32: %u\n", u32);
    u16 = 65535;
    s64 = u16;
    printf("uint16 65535 -> int64: %lld\n", (long long)s64);
    u32 = 3000000000u;
    d = u32;
    /* %g prints six significant digits, so most of the value is subtracted first; an exact
       conversion leaves 1000. */
    printf("uint32 3000000000 -> float64: %g\n", d - 2999999000.0);

    s8 = -100;
    s16 = s8;
    /* A negative source wraps to the target's width: -100 gives 65436 in 16 bits and 4294967196 in
       32. */
    u16 = s8;
    s32 = s8;
    u32 = s8;
    s64 = s8;
    u64 = s8;
    printf("int8 -100: %d %u %d %u %lld %llu\n", s16, u16, s32, u32, (long long)s64, (unsigned long long)u64);
    s16 = -30000;
    s32 = s16;
    u32 = s16;
    s64 = s16;
    u64 = s16;
    printf("int16 -30000: %d %u %lld %llu\n", s32, u32, (long long)s64, (unsigned long long)u64);
    s32 = -2000000000;
    s64 = s32;
    u64 = s32;
    printf("int32 -2000000000: %lld %llu\n", (long long)s64, (unsigned long long)u64);

    u8 = 200;
    s16 = u8;
    u16 = u8;
    s32 = u8;
    u32 = u8;
    s64 = u8;
    u64 = u8;
    printf("uint8 200: %d %u %d %u %lld %llu\n", s16, u16, s32, u32, (long long)s64, (unsigned long long)u64);
    u16 = 40000;
    s32 = u16;
    u32 = u16;
    s64 = u16;
    u64 = u16;
    printf("uint16 40000: %d %u %lld %llu\n", s32, u32, (long long)s64, (unsigned long long)u64);
    u32 = 4000000000u;
    s64 = u32;
    u64 = u32;
    printf("uint32 4000000000: %lld %llu\n", (long long)s64, (unsigned long long)u64);

    s8 = -100;
    u8 = 200;
    s16 = -30000;
    u16 = 40000;
    r = s8;
    d = u8;
    printf("8 bits to floats: %g %g\n", (double)r, d);
    r = s16;
    d = u16;
    printf("16 bits to floats: %g %g\n", (double)r, d);
    s32 = -2000000000;
    u32 = 4000000000u;
    d = s32;
    printf("int32 to float64: %g\n", d + 1999999000.0);
    d = u32;
    printf("uint32 to float64: %g\n", d - 3999999000.0);
    s64 = -5000000000LL;
    d = (double)s64;
    printf("int64 to float64: %g\n", d + 4999999000.0);
    u64 = 9000000000000000000ULL;
    /* 18000000000000000000 exceeds the int64 range but fits uint64, so a signed conversion to
       double would come out negative. */
    u64 = u64 * 2;
    d = (double)u64;
    printf("uint64 to float64: %g\n", d / 1000000000000000.0);

    u8 = 255;
    s32 = 1;
    /* u8 is promoted to int before the addition, so the sum is 256 and does not wrap to 0. */
    i = u8 + s32;
    printf("uint8 255 + int32 1 = %d\n", i);
    s8 = -1;
    u32 = 10;
    s64 = 0;
    s64 = s8 + s64;
    printf("int8 -1 + int64 0 = %lld\n", (long long)s64);
    u16 = 65535;
    s32 = -1;
    printf("uint16 65535 * int32 -1 = %d\n", u16 * s32);
    u8 = 250;
    s16 = -1000;
    printf("uint8 250 + int16 -1000 = %d difference %d\n", u8 + s16, s16 - u8);
    u8 = 255;
    d = 0.5;
    printf("uint8 255 + float64 0.5 = %g\n", u8 + d);

    u32 = 3000000000u;
    u16 = 65535;
    s8 = -7;
    /* The argument widens before the callee doubles it: 3000000000 gives 6000000000, beyond 32
       bits, and -7 gives -14. */
    printf("arguments: %lld %lld %lld\n", (long long)twice64(u32), (long long)twice64(u16), (long long)twice64(s8));
    u8 = 255;
    s16 = -3;
    printf("float arguments: %g %g\n", half(u8), half(s16));
    (void)u32;
    return 0;
}
