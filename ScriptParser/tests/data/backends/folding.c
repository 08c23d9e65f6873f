/* Twin of folding.st: C folds in int (or long long where it must) and the
   narrowing assignments wrap as two's complement. */
#include <stdint.h>
#include <stdio.h>

/* Prints constant expressions evaluated in int, long long or double, then stored in narrower or
   wider variables. Operands carry LL where an int result would overflow, and casts mark the places
   where a value is cut down. */
static const char* tf(int b) { return b ? "true" : "false"; }

int main(void)
{
    int8_t x8;
    int16_t x16, a;
    uint16_t u16;
    int32_t i;
    uint32_t u32;
    int64_t k;
    double d;

    i = 200 * 200;
    printf("200 * 200 -> int32: %d\n", i);
    k = 2000000000LL + 2000000000LL;
    printf("2000000000 + 2000000000 -> int64: %lld\n", (long long)k);
    /* 40000 does not fit and becomes 40000 - 65536 = -25536. */
    x16 = (int16_t)(200 * 200);
    printf("200 * 200 -> int16: %d\n", x16);
    /* 200 becomes -56, the 90000 below becomes 24464, and 4900000000 becomes 605032704. */
    x8 = (int8_t)(100 + 100);
    u16 = (uint16_t)(300 * 300);
    u32 = (uint32_t)(70000LL * 70000LL);
    printf("wrapped: %d %u %u\n", x8, u16, u32);
    printf("%d %lld %d %d %d\n", 200 * 200, 2000000000LL + 2000000000LL, 100 + 100, 127 + 1, -128 - 1);
    printf("%lld %lld %lld\n", 65536LL * 65536LL, 3037000499LL * 3037000499LL, 1000000LL * 1000000LL * 1000000LL);
    printf("%d %lld %lld %lld\n", 40000 - 50000, -40000LL * 40000LL, 0LL - 2147483647LL - 2LL, 2147483647LL + 1LL);
    printf("%s %s %s %s\n", tf(200 * 200 > 30000), tf(2000000000LL + 2000000000LL > 0), tf(100 + 100 == 200),
           tf(256 * 256 == 65536));
    /* Division truncates toward zero: 120000 / 7 is 17142 remainder 6, and the negative pair gives
       -17142 and -6. */
    printf("%d %d %d %d\n", 40000 * 3 / 7, -40000 * 3 / 7, 40000 * 3 % 7, -40000 * 3 % 7);
    printf("%lld %lld %d %d %d\n", 5000000000LL / 3, -5000000000LL % 7, (100 * 100) % 256, -7 / 2, -7 % 2);
    printf("%d %d %d\n", (100 * 100) * (100 * 100), (1 + 2) * (3 + 4) * 1000 * 1000, ((300 - 1) * (300 + 1)) - 89999);
    a = 30000;
    k = a + 40000 * 2;
    printf("int16 + folded constant: %lld\n", (long long)k);
    i = a + 200 * 200;
    printf("into int32: %d\n", i);
    k = 3000000LL * 1000 + a;
    printf("into int64: %lld\n", (long long)k);
    x16 = 100;
    /* The product 40000 is formed in int and wraps only when stored, to -25536. */
    x16 = (int16_t)(x16 * (20 * 20));
    printf("int16 * folded 400: %d\n", x16);
    d = 200 * 200 * 0.5;
    printf("float: %g %g %g\n", d, 40000.0 * 40000 * 1.0, 3 * 1.5);
    return 0;
}
