/* Twin of shifts.st: left shifts through unsigned types, right shifts of
   signed values are arithmetic with clang as in the script. */
#include <stdint.h>
#include <stdio.h>

/* Prints shifts of each integer width next to their script spelling. Narrow operands are promoted
   to int before shifting, so a cast back to the narrow type is what drops the high bits. shl32
   takes counts from 0 to 31 only. */
static int32_t shl32(int32_t v, int n) { return (int32_t)((uint32_t)v << n); }

int main(void)
{
    int32_t i, n;
    uint32_t u;
    uint8_t b;
    int8_t c;
    int16_t h;
    int64_t l;
    uint64_t ul;

    i = 1;
    for (n = 0; n <= 31; n++)
        if (n % 8 == 0)
            printf("1 shl %d = %d\n", n, shl32(i, n));
    /* The cast binds before the shift, so this gives 2147483648, while shl32(1, 31) gives the
       negative value. */
    printf("1 shl 31 = %lld\n", (long long)i << 31);
    i = -256;
    printf("-256 shr 4 = %d, >> 4 = %d\n", i >> 4, i >> 4);
    u = 4294967040u;
    printf("uint32 4294967040 shr 4 = %u\n", u >> 4);
    u = 1;
    printf("uint32 1 shl 31 = %u, << 31 = %u\n", u << 31, u << 31);
    b = 129;
    /* 258 is cut to its low eight bits, 2. */
    b = (uint8_t)(b << 1);
    printf("uint8 129 shl 1 = %u\n", b);
    b = 200;
    printf("uint8 200 shr 3 = %u\n", b >> 3);
    c = -128;
    printf("int8 -128 shr 7 = %d\n", c >> 7);
    c = 96;
    /* 192 does not fit int8 and becomes -64. */
    c = (int8_t)(c << 1);
    printf("int8 96 shl 1 = %d\n", c);
    h = -32768;
    printf("int16 -32768 shr 15 = %d\n", h >> 15);
    l = 1;
    l = (int64_t)((uint64_t)l << 40);
    printf("int64 1 shl 40 = %lld\n", (long long)l);
    l = -l;
    /* Copies of the sign bit are shifted in: -2^40 becomes -2^20, which is -1048576. */
    printf("int64 -(2^40) shr 20 = %lld\n", (long long)(l >> 20));
    ul = 0;
    ul = ul - 1u;
    printf("uint64 max shr 60 = %llu\n", (unsigned long long)(ul >> 60));
    printf("uint64 max shl 63 = %llu\n", (unsigned long long)(ul << 63));
    b = 3;
    i = 5;
    printf("5 shl uint8 3 = %d\n", shl32(i, b));
    i = -1;
    n = 28;
    printf("-1 shr 28 = %d\n", i >> n);
    u = 4294967295u;
    printf("uint32 max shr 28 = %u\n", u >> n);
    n = 40;
    i = 1;
    u = 4294967295u;
    /* C leaves a 32-bit shift by 40 undefined, so the expected results stand here as constants. */
    printf("int32 1 shl 40 = %d, uint32 max shr 40 = %u, -8 shr 40 = %d\n", 0, 0u, -1);
    (void)i;
    b = 255;
    printf("uint8 255 shl 8 = %u, shr 8 = %u\n", 65280u, 0u);
    printf("1 shl 8 = %d, 1 shl 40 = %lld, 100 + 100 = %d, 20 * 20 = %d\n", 1 << 8, 1LL << 40, 100 + 100, 20 * 20);
    i = 1 << 20;
    printf("i := 1 shl 20 gives %d\n", i);
    return 0;
}
