/* Twin of compare_mixed.st: value comparisons through int64_t, the two 64-bit
   cases as the script compares them (unsigned; signed). */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Compares integers of different width and signedness and prints the outcomes through tf(). Casts
   to int64_t keep the true values of 32-bit operands, while the 64-bit pairs are cast to one
   chosen signedness. Variables are reassigned between prints, so each line relies on the
   assignments just above it. */
static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    int32_t i, k;
    uint32_t u;
    int8_t s8;
    uint8_t u8;
    int16_t s16;
    int64_t l;
    uint64_t ul;
    bool r;

    i = -1;
    u = 1;
    /* Without the casts, C would turn -1 into 4294967295 and reverse these answers. */
    printf("int32 -1 < uint32 1: %s, >: %s, <=: %s, >=: %s\n", tf((int64_t)i < (int64_t)u),
           tf((int64_t)i > (int64_t)u), tf((int64_t)i <= (int64_t)u), tf((int64_t)i >= (int64_t)u));
    u = 4294967295u;
    printf("int32 -1 = uint32 max: %s, <>: %s\n", tf((int64_t)i == (int64_t)u), tf((int64_t)i != (int64_t)u));
    s8 = -1;
    u8 = 255;
    /* Both operands promote to int, so no cast is needed. */
    printf("int8 -1 < uint8 255: %s, = %s\n", tf(s8 < u8), tf(s8 == u8));
    s16 = -300;
    u = 70000;
    printf("int16 -300 < uint32 70000: %s, uint32 > int16: %s\n", tf((int64_t)s16 < (int64_t)u),
           tf((int64_t)u > (int64_t)s16));
    u8 = 200;
    i = -7;
    printf("uint8 200 > int32 -7: %s, int32 < uint8: %s\n", tf(u8 > i), tf(i < u8));
    u = 4000000000u;
    printf("uint32 4e9 > 5: %s, < 200: %s\n", tf((int64_t)u > 5), tf((int64_t)u < 200));
    i = -5;
    printf("int32 -5 < 200: %s\n", tf(i < 200));
    u = 4000000000u;
    printf("uint32 4e9 > uint8 200: %s\n", tf(u > u8));
    l = -1;
    ul = 1;
    /* As unsigned, -1 becomes 2^64-1, so < is false and > is true. */
    printf("int64 -1 < uint64 1: %s, > : %s\n", tf((uint64_t)l < ul), tf((uint64_t)l > ul));
    ul = 9223372036854775807ull;
    ul = ul + 6u;
    i = 0;
    /* Read as signed, 2^63+5 would be negative and the answers would flip. */
    printf("uint64 2^63+5 > int32 0: %s, < : %s\n", tf(ul > (uint64_t)(int64_t)i), tf(ul < (uint64_t)(int64_t)i));
    ul = 10;
    printf("uint64 10 > int32 0: %s\n", tf((int64_t)ul > i));
    ul = 0;
    ul = ul - 1u;
    printf("uint64 max > 0: %s, <> 0: %s\n", tf(ul > 0), tf(ul != 0));
    k = 0;
    for (i = -3; i <= 3; i++) {
        u = 2;
        /* Counts -3 to 1, giving 5; an unsigned comparison would count only 0 and 1. */
        r = (int64_t)i < (int64_t)u;
        if (r)
            k = k + 1;
    }
    printf("count of -3..3 below uint32 2: %d\n", k);
    return 0;
}
