/* Twin of maxmin.st: MAX and MIN compare in the operands' common type. */
#include <stdint.h>
#include <stdio.h>

/* Prints maxima and minima of signed, unsigned, 64-bit and floating operands, alone, nested and
   inside larger expressions, then uses them for a running range and a clamp. */
#define MAXV(a, b) ((a) > (b) ? (a) : (b))
/* The chosen argument is evaluated twice, so arguments must have no side effects. */
#define MINV(a, b) ((a) < (b) ? (a) : (b))

/* Raises v to lo, then cuts it to hi; if lo were above hi, hi would win. */
static int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return MINV(MAXV(v, lo), hi);
}

int main(void)
{
    int32_t a, b, i, hi, lo, c;
    int8_t s8;
    int16_t s16, k;
    uint8_t u8;
    uint16_t u16;
    int64_t l;

    printf("%d %d %d %d\n", MAXV(3, -7), MINV(3, -7), MAXV(-3, -7), MINV(-3, -7));
    a = -5;
    b = -12;
    printf("%d %d %d %d\n", MAXV(a, b), MINV(a, b), MAXV(b, a), MINV(b, a));
    printf("%d %d %d %d\n", MAXV(a, 0), MINV(a, 0), MAXV(0, b), MINV(-1, a));
    /* With -5 and -12 this gives -9, -2, -2 and 5. */
    printf("%d %d %d %d\n", MAXV(a, b) * 2 + 1, MINV(a, b) / 5, MINV(a, b) % 5, -MAXV(a, b));
    printf("%d %d %d\n", MAXV(a, b) - MINV(a, b), MAXV(a, b) * MINV(a, b), MAXV(MAXV(a, b), 7) + MINV(MINV(a, b), -20));
    s8 = -100;
    s16 = -300;
    u8 = 200;
    u16 = 60000;
    l = -5000000000LL;
    printf("%d %d %d %d\n", MAXV(s8, s16), MINV(s8, s16), MAXV(s16, s8), MINV(s16, s8));
    printf("%d %d %d %d\n", MAXV(u8, s16), MINV(u8, s16), MAXV(s16, u8), MINV(s16, u8));
    printf("%lld %lld %lld %lld\n", (long long)MAXV((int64_t)u16, l), (long long)MINV((int64_t)u16, l),
           (long long)MAXV(l, (int64_t)s8), (long long)MINV((int64_t)a, l));
    printf("%d %d %d %d\n", MAXV(u8, u16), MINV(u8, u16), MAXV(s8, a), MINV(s8, a));
    printf("%d %lld %d %d\n", MAXV(u8, s16) + 1, (long long)MINV((int64_t)u16, l) + 1, MINV(s8, s16) * 2,
           MAXV(u8, u16) / 7);
    printf("%g %g %g %g\n", MAXV(-3.0, 2.5), MINV(-3.0, 2.5), MAXV((double)s16, -0.5), MINV((double)u8, 0.25));
    /* The maximum is 60000, which becomes -5536 in int16_t. */
    k = (int16_t)MAXV((int32_t)u16, a);
    printf("%d %d\n", k, MAXV((int32_t)u16, a));
    /* c stays within -50 to 50, so its first value replaces both starting values. */
    hi = -1000;
    lo = 1000;
    for (i = 1; i <= 20; i++) {
        c = (i * 7919) % 101 - 50;
        hi = MAXV(hi, c);
        lo = MINV(lo, c);
    }
    printf("%d %d %d\n", hi, lo, hi - lo);
    /* The inputs -12 to 12 give -5 -5 -4 0 4 6 6. */
    for (i = -3; i <= 3; i++)
        printf("%d ", clamp(i * 4, -5, 6));
    printf("%d\n", clamp(-100, -5, 6));
    return 0;
}
