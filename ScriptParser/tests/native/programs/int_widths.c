/* Twin of int_widths.st: the same wrap-around, done through unsigned types
   where C would overflow a signed one. */
#include <stdint.h>
#include <stdio.h>

/* Pushes each integer width past its limits, then checks narrowing, widening and repeated
   multiplication. Signed 32- and 64-bit sums go through unsigned types because signed overflow is
   undefined in C. Narrower sums are computed as int and cast back, which relies on the compiler
   keeping the low bits. */
int main(void)
{
    int8_t a8;
    uint8_t u8;
    int16_t a16;
    uint16_t u16;
    int32_t a32;
    uint32_t u32;
    int64_t a64;
    uint64_t u64;
    int32_t i;

    a8 = 127;
    a8 = (int8_t)(a8 + 1);
    printf("int8 127+1=%d\n", a8);
    u8 = 255;
    u8 = (uint8_t)(u8 + 1);
    printf("uint8 255+1=%u\n", u8);
    u8 = 0;
    u8 = (uint8_t)(u8 - 1);
    printf("uint8 0-1=%u\n", u8);
    a16 = 32767;
    a16 = (int16_t)(a16 + 1);
    printf("int16 32767+1=%d\n", a16);
    u16 = 65535;
    u16 = (uint16_t)(u16 + 1);
    printf("uint16 65535+1=%u\n", u16);
    a32 = 2147483647;
    a32 = (int32_t)((uint32_t)a32 + 1u);
    printf("int32 max+1=%d\n", a32);
    u32 = 4294967295u;
    u32 = u32 + 1u;
    printf("uint32 max+1=%u\n", u32);
    a64 = INT64_MAX;
    a64 = (int64_t)((uint64_t)a64 + 1u);
    printf("int64 max+1=%lld\n", (long long)a64);
    u64 = 0;
    u64 = u64 - 1u;
    printf("uint64 0-1=%llu\n", (unsigned long long)u64);

    a32 = 300;
    /* 300 is 256 + 44, so both narrow types give 44. */
    a8 = (int8_t)a32;
    u8 = (uint8_t)a32;
    printf("300 as int8=%d as uint8=%u\n", a8, u8);
    a32 = -1;
    u16 = (uint16_t)a32;
    u32 = (uint32_t)a32;
    printf("-1 as uint16=%u as uint32=%u\n", u16, u32);

    a8 = -5;
    u8 = 251;
    /* -5 and 251 share the same byte, so this shows sign extension against zero extension. */
    a32 = a8;
    i = u8;
    printf("int8 -5 to int32=%d uint8 251 to int32=%d\n", a32, i);
    a64 = a8;
    u64 = u8;
    printf("to 64: %lld %llu\n", (long long)a64, (unsigned long long)u64);

    a8 = 100;
    a32 = 1000;
    a32 = a8 * a32;
    printf("int8*int32=%d\n", a32);
    a8 = 100;
    /* The product 10000 fits in int; its low byte is 16. */
    a8 = (int8_t)(a8 * a8);
    printf("int8*int8 wraps=%d\n", a8);
    u8 = 200;
    a16 = 0;
    a16 = (int16_t)(u8 + a16);
    printf("uint8 200 + int16 0=%d\n", a16);
    a16 = 1000;
    i = 0;
    while (i < 5) {
        /* Wraps from the second pass on: 10000, -31072, 16960, -27008, -7936. */
        a16 = (int16_t)(a16 * 10);
        printf("a16*10=%d\n", a16);
        i = i + 1;
    }
    u32 = 1;
    i = 0;
    /* The only set bit leaves after 32 doublings, so u32 stays 0. */
    while (i < 34) {
        u32 = u32 * 2u;
        i = i + 1;
    }
    printf("uint32 2^34=%u\n", u32);
    a64 = 1;
    i = 0;
    /* Stops at 62 because one more doubling would overflow int64_t. */
    while (i < 62) {
        a64 = a64 * 2;
        i = i + 1;
    }
    printf("int64 2^62=%lld\n", (long long)a64);
    u64 = (uint64_t)a64 * 4u;
    printf("uint64 2^64=%llu\n", (unsigned long long)u64);
    a32 = 5;
    a8 = -7;
    /* Uses unary minus, so the output is -5 and 7; C's ~5 would be -6. */
    printf("~5=%d ~-7=%d\n", -a32, -a8);
    return 0;
}
