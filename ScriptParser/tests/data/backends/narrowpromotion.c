/* Twin of narrowpromotion.st: the literal is a 64-bit operand; equal widths
 * meet in the unsigned type. Comparisons of mixed signedness compare values. */
#include <stdint.h>
#include <stdio.h>

/* Prints arithmetic and comparisons of mixed integer types. Casts to int64_t stand for a 64-bit
   literal operand, and casts to uint32_t make the unsigned meeting of equal widths explicit. */
static const char* word(int v) { return v ? "true" : "false"; }

int main(void)
{
    int16_t x16 = 200, r16;
    uint8_t u8 = 250;
    int8_t s8 = 100;
    uint16_t u16 = 65535;
    int32_t a = -7, c;
    uint32_t b = 2;
    uint64_t u64;
    printf("int16 200 * 200 = %lld\n", (long long)((int64_t)x16 * 200));
    printf("uint8 250 + 10 = %lld and 250 - 251 = %lld\n", (long long)((int64_t)u8 + 10), (long long)((int64_t)u8 - 251));
    printf("int8 100 + int8 100 = %d\n", (int8_t)(s8 + s8));
    printf("int8 100 * 3 div 2 = %lld\n", (long long)((int64_t)s8 * 3 / 2));
    printf("uint16 65535 + 1 = %lld\n", (long long)((int64_t)u16 + 1));
    /* As uint32_t, -7 is 4294967289, so the results are 2147483644 and 4294967291. */
    printf("int32 -7 div uint32 2 = %u and + = %u\n", (uint32_t)a / b, (uint32_t)a + b);
    c = -7;
    printf("int32 -7 div 2 = %lld mod 2 = %lld\n", (long long)(c / 2), (long long)(c % 2));
    /* 40001 is stored as -25535. */
    r16 = (int16_t)((int64_t)x16 * 200 + 1);
    printf("stored in int16: %d\n", r16);
    /* Widening both sides keeps -7 < 2 true; compared as uint32_t it would be false. */
    printf("compared: %s %s %s %s %s\n", word((int64_t)x16 * 200 > 32767), word((int64_t)a < (int64_t)b),
           word((int64_t)u8 + 10 > 255), word(u8 <= 128), word(s8 < 200));
    u64 = 9223372036854775807ULL;
    /* The sum passes the int64 maximum but still fits in uint64_t. */
    u64 = u64 + 10;
    printf("uint64 above int64: %s %llu\n", word(u64 > 5), (unsigned long long)(u64 / 2));
    return 0;
}
