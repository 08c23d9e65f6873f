/* Twin of wide64.st. */
#include <stdint.h>
#include <stdio.h>

/* Prints 64-bit division, remainders, shifts, a running hash and conversions to and from double.
   Signed division truncates toward zero, so -a by 1000 leaves -987. Unsigned arithmetic wraps
   modulo 2^64, which gives the maximum from 0 - 1. */
int main(void)
{
    int64_t a, b;
    uint64_t u, v, h;
    int32_t n;
    double d;
    uint32_t w;

    a = 987654321987LL;
    b = -123456789;
    printf("a*b=%lld a div b=%lld a mod b=%lld\n", (long long)(a * b), (long long)(a / b), (long long)(a % b));
    printf("-a div 1000=%lld -a mod 1000=%lld\n", (long long)(-a / 1000), (long long)(-a % 1000));
    u = 0;
    u = u - 1u;
    v = 4294967311ull;
    printf("max div 2^32+15=%llu mod %llu\n", (unsigned long long)(u / v), (unsigned long long)(u % v));
    v = 10;
    n = 0;
    /* Strips decimal digits from the low end: 5, 1 and 6 are printed, and 20 are counted. */
    while (u != 0) {
        h = u % v;
        u = u / v;
        n = n + 1;
        if (n <= 3)
            printf("%llu ", (unsigned long long)h);
    }
    printf("digits=%d\n", n);
    u = 1;
    u = u << 63;
    u = u + 1;
    h = 0;
    for (n = 0; n <= 63; n++)
        h = h ^ (u >> n) ^ (u << n);
    printf("shift mix=%llu\n", (unsigned long long)h);
    a = -1;
    /* Shifted as unsigned because the value is negative; the result is -2^62, and shifting right
       by 61 gives -2. */
    a = (int64_t)((uint64_t)a << 62);
    printf("-1 shl 62=%lld shr 61=%lld\n", (long long)a, (long long)(a >> 61));
    h = 1469598103934665603ull;
    for (n = 0; n <= 99; n++) {
        h = h ^ (uint64_t)(int64_t)n;
        h = h * 1099511628211ull;
    }
    printf("hash=%llu\n", (unsigned long long)h);
    a = 9000000000000LL;
    d = (double)a;
    d = d / 7.0;
    /* The cast drops the fraction, leaving 1285714285714. */
    a = (int64_t)d;
    printf("9e12/7 -> %lld\n", (long long)a);
    w = 4000000000u;
    d = w;
    printf("uint32 4e9 as float64=%g\n", d);
    d = -2.5e9;
    a = (int64_t)d;
    printf("-2.5e9 -> int64 %lld\n", (long long)a);
    return 0;
}
