/* Twin of minmax.st: the script's MAX takes the first argument when it is
   greater as float64 or either is NaN, else the second; MIN likewise. */
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Prints the larger or smaller of values of equal and mixed types. TAKE_MAX and TAKE_MIN only
   answer whether to take the first operand; the conditional expression around them then picks the
   original value. Equal operands yield the second one. The arguments are expanded several times,
   so they must have no side effects. */
#define TAKE_MAX(a, b) ((double)(a) > (double)(b) || isnan((double)(a)) || isnan((double)(b)))
#define TAKE_MIN(a, b) ((double)(a) < (double)(b) || isnan((double)(a)) || isnan((double)(b)))

static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    int32_t a, b, c, i;
    int16_t s;
    double d, nan_;
    float r;
    int8_t x, y;
    uint64_t u, v;

    a = 5;
    b = -9;
    c = 12;
    printf("max(5, -9)=%d min(5, -9)=%d\n", TAKE_MAX(a, b) ? a : b, TAKE_MIN(a, b) ? a : b);
    {
        /* Chained pairwise: m=5 against 12 gives 12, and n=-9 against 5 gives -9. */
        int32_t m = TAKE_MAX(a, b) ? a : b;
        int32_t n = TAKE_MIN(b, c) ? b : c;
        printf("max of three=%d min of three=%d\n", TAKE_MAX(m, c) ? m : c, TAKE_MIN(a, n) ? a : n);
    }
    printf("max + 1=%d\n", (TAKE_MAX(a, c) ? a : c) + 1);
    c = 2000000;
    printf("max(5, 2000000)=%d min(-2000000, 5)=%d\n", TAKE_MAX(a, c) ? a : c, TAKE_MIN(-c, a) ? -c : a);
    c = 12;
    s = 2;
    d = TAKE_MAX(s, 2.5) ? (double)s : 2.5;
    printf("max(int16 2, 2.5)=%g\n", d);
    printf("min(7, 300)=%d\n", TAKE_MIN(7, 300) ? 7 : 300);
    x = -100;
    y = 100;
    printf("int8: max=%d min=%d\n", TAKE_MAX(x, y) ? x : y, TAKE_MIN(x, y) ? x : y);
    r = 1.5f;
    d = -0.25;
    printf("float32/float64: max=%g min=%g\n", TAKE_MAX(r, d) ? (double)r : d, TAKE_MIN(r, d) ? (double)r : d);
    u = 0;
    u = u - 1u;
    /* As float64 both values round to 2^64 and would count as equal, so the two prints below
       compare the integers directly. */
    v = u - 1u;
    /* Integers compare exactly. */
    printf("uint64 max(max, max-1)=%llu\n", (unsigned long long)(u > v ? u : v));
    printf("uint64 max(max-1, max)=%llu\n", (unsigned long long)(v > u ? v : u));
    nan_ = NAN;
    d = TAKE_MAX(nan_, 1.0) ? nan_ : 1.0;
    printf("max(nan, 1) is nan: %s\n", tf(d != d));
    /* A NaN on either side selects the first operand, so this yields 1 while the swapped call
       above yields NaN. */
    d = TAKE_MAX(1.0, nan_) ? 1.0 : nan_;
    printf("max(1, nan) is nan: %s\n", tf(d != d));
    d = TAKE_MIN(nan_, 1.0) ? nan_ : 1.0;
    printf("min(nan, 1) is nan: %s\n", tf(d != d));
    a = 0;
    b = 0;
    for (i = 1; i <= 20; i++) {
        /* The remainder is 0 to 100, so c lies between -50 and 50. */
        c = (i * 7919) % 101 - 50;
        a = TAKE_MAX(a, c) ? a : c;
        b = TAKE_MIN(b, c) ? b : c;
    }
    printf("running max=%d min=%d\n", a, b);
    return 0;
}
