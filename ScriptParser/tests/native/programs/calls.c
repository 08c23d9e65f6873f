/* Twin of calls.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* The script adds left to right, each step in the common type of the two
 * operands: the wider, and on equal widths the unsigned one. */
static double mix(int8_t a, uint8_t b, int16_t c, uint16_t d, int32_t e, uint32_t f, int64_t g, uint64_t h, float r,
                  double s, bool t)
{
    /* The casts after each sum force the intermediate width that C's promotion to int would hide.
       In main's first call, -1 + 200 gives 199 here. */
    uint8_t ab = (uint8_t)(a + b);
    int16_t abc = (int16_t)(ab + c);
    uint16_t abcd = (uint16_t)(abc + d);
    int32_t abcde = abcd + e;
    /* Unsigned arithmetic wraps: -10101 + 3000000000 comes out as 2999989899. */
    uint32_t abcdef = (uint32_t)abcde + f;
    int64_t abcdefg = (int64_t)abcdef + g;
    uint64_t all = (uint64_t)abcdefg + h;
    /* Near 4e9 a float steps by 256, so adding 0.5 is lost in the first call. */
    float withr = (float)all + r;
    double result = (double)withr + s;
    if (t)
        result = -result;
    return result;
}

/* Keeps the low 8 bits where the compiler wraps such conversions: 200 becomes -56 and -129 becomes
   127. */
static int8_t narrow(int32_t v) { return (int8_t)v; }
static uint16_t narrow_u(int32_t v) { return (uint16_t)v; }
static float half(float v) { return (float)(v / 2.0); }
static int32_t add3(int32_t x, int32_t y, int32_t z) { return x + y + z; }
static bool is_even(int32_t n) { return n % 2 == 0; }

static int64_t sum10(int64_t p1, int32_t p2, int16_t p3, int8_t p4, int64_t p5, int32_t p6, int16_t p7, int8_t p8,
                     int64_t p9, int32_t p10)
{
    /* Each parameter lands on its own decimal digit, so a swapped or badly widened argument shows
       at once: the first call gives 1987654321. */
    return p1 + p2 * 10 + p3 * 100 + p4 * 1000 + p5 * 10000 + p6 * 100000 + p7 * 1000000 + p8 * 10000000
           + p9 * 100000000 + p10 * 1000000000LL;
}

int main(void)
{
    int32_t i, n;
    int8_t x;
    uint16_t u;
    float r;

    printf("mix: %g\n", mix(-1, 200, -300, 60000, -70000, 3000000000u, -5000000000LL, 6000000000ull, 0.5f, 0.25, false));
    printf("mix negated: %g\n", mix(1, 2, 3, 4, 5, 6, 7, 8, 1.5f, 2.5, true));
    x = narrow(200);
    u = narrow_u(-1);
    printf("narrow(200)=%d narrowu(-1)=%u narrow(-129)=%d\n", x, u, narrow(-129));
    /* 255 narrows to -1 before the addition, so i is 0. */
    i = narrow(255) + 1;
    printf("narrow(255)+1=%d\n", i);
    r = half(5.0f);
    printf("half(5)=%g half(half(1))=%g\n", (double)r, (double)half(half(1.0f)));
    printf("nested: %d\n", add3(add3(1, 2, 3), add3(4, 5, 6), add3(7, 8, add3(9, 10, 11))));
    n = 0;
    /* Of the even numbers, 2 fails because 6 is not above 10; 4 + 6 + 8 + 10 leaves 28. */
    for (i = 1; i <= 10; i++)
        if (is_even(i) && add3(i, i, i) > 10)
            n = n + i;
    printf("even and 3i > 10: %d\n", n);
    printf("sum10: %lld\n", (long long)sum10(1, 2, 3, 4, 5, 6, 7, 8, 9, 1));
    printf("sum10 negative: %lld\n", (long long)sum10(-1, -2, -3, -4, -5, -6, -7, -8, -9, -1));
    return 0;
}
