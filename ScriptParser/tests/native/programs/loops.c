/* Twin of loops.st. The script's FOR stops on its bound instead of stepping
   past it: FOR_LOOP reproduces that (test before the first run, equality
   test after each run, then one step). */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Runs while, do-while and counted loops and prints how often each body ran and what its counter
   holds afterwards. The counted loops expand FOR_UP or FOR_DOWN, which assign the start, copy the
   bound once into a local of the counter's own type, and leave by an equality test made before the
   step. A counter the body leaves alone thus ends on the bound, so a loop can reach the limit of
   its type without overflow. A continue written directly in a body would skip both that test and
   the step. */
#define FOR_UP(v, from, to, body)                                                                                      \
    do {                                                                                                               \
        __typeof__(v) bound_;                                                                                          \
        (v) = (from);                                                                                                  \
        bound_ = (to);                                                                                                 \
        if (!((v) > bound_))                                                                                           \
            for (;;) {                                                                                                 \
                body;                                                                                                  \
                if ((v) == bound_)                                                                                     \
                    break;                                                                                             \
                (v)++;                                                                                                 \
            }                                                                                                          \
    } while (0)

/* Mirror of FOR_UP. A start below the bound skips the body but has already been assigned, so the
   counter keeps it. Leaving before the decrement is what lets an unsigned counter stop at 0, where
   a test for v >= 0 would never fail. */
#define FOR_DOWN(v, from, to, body)                                                                                    \
    do {                                                                                                               \
        __typeof__(v) bound_;                                                                                          \
        (v) = (from);                                                                                                  \
        bound_ = (to);                                                                                                 \
        if (!((v) < bound_))                                                                                           \
            for (;;) {                                                                                                 \
                body;                                                                                                  \
                if ((v) == bound_)                                                                                     \
                    break;                                                                                             \
                (v)--;                                                                                                 \
            }                                                                                                          \
    } while (0)

int main(void)
{
    int32_t i, j, n, total, hi;
    uint8_t b;
    int8_t c;
    uint16_t w;
    int64_t l;
    bool f;

    i = 0;
    total = 0;
    /* i is raised before it is added, so 1 to 10 are summed: total 55, and i leaves at 10. */
    while (i < 10) {
        i = i + 1;
        total = total + i;
    }
    printf("while: i=%d total=%d\n", i, total);
    f = false;
    n = 0;
    while (f)
        n = n + 1;
    printf("while false: %d\n", n);
    i = 100;
    n = 0;
    /* The test comes after the body, so one run happens although i already exceeds 5: n=1, i=101. */
    do {
        n = n + 1;
        i = i + 1;
    } while (!(i > 5));
    printf("repeat once: n=%d i=%d\n", n, i);
    i = 1;
    /* 729 is not above 1000, so one more multiplication follows and i ends at 2187. */
    do {
        i = i * 3;
    } while (!(i > 1000));
    printf("repeat powers of 3: %d\n", i);

    total = 0;
    /* i is 10 afterwards, not 11 as after an ordinary C for loop. */
    FOR_UP(i, 1, 10, total = total + i);
    printf("for 1..10 sum=%d i after=%d\n", total, i);
    total = 0;
    /* Doubling makes the result depend on the order of the values: 10, 29, 66 and so on up to
       9217. */
    FOR_DOWN(i, 10, 1, total = total * 2 + i);
    printf("for 10 downto 1: %d i after=%d\n", total, i);
    n = 0;
    /* Gives 256 runs with b left at 255; a test for b <= 255 could never end the loop. */
    FOR_UP(b, 0, 255, n = n + 1);
    printf("uint8 0..255 runs=%d b after=%u\n", n, b);
    n = 0;
    /* The braces keep both statements in one macro argument, and the comma inside printf is
       shielded by its parentheses. Six runs, w ends at 0. */
    FOR_DOWN(w, 5, 0, { n = n + 1; printf("%u ", w); });
    printf("runs=%d w after=%u\n", n, w);
    n = 0;
    FOR_DOWN(b, 255, 250, n = n + 1);
    printf("uint8 255 downto 250 runs=%d b after=%u\n", n, b);
    n = 0;
    /* The whole int8 range gives 256 runs, and c stays at 127. */
    FOR_UP(c, -128, 127, n = n + 1);
    printf("int8 -128..127 runs=%d c after=%d\n", n, c);
    n = 0;
    /* 10 is already above 1, so there are no runs and i keeps the start value 10. */
    FOR_UP(i, 10, 1, n = n + 1);
    printf("10 to 1 runs=%d i after=%d\n", n, i);
    n = 0;
    FOR_DOWN(i, 1, 10, n = n + 1);
    printf("1 downto 10 runs=%d i after=%d\n", n, i);
    hi = -1;
    n = 0;
    b = 0; /* the bound is below the unsigned range: the loop is skipped */
    /* Cast to uint8_t, -1 would become 255 and give 256 runs, so the sign is tested before the
       cast. The skipped macro assigns nothing, which is why b is set beforehand. */
    if (hi >= 0)
        FOR_UP(b, 0, (uint8_t)hi, n = n + 1);
    printf("uint8 0 to int32 -1 runs=%d b after=%u\n", n, b);
    n = 0;
    /* At b=5 the body jumps to 250. Only equality ends the loop, so b climbs to 255, wraps to 0
       and reaches 10 at last: 22 runs. */
    FOR_UP(b, 0, 10, { if (n == 5) b = 250; n = n + 1; });
    printf("moved past the bound: runs=%d b after=%u\n", n, b);
    n = 0;
    FOR_UP(i, 7, 7, n = n + 1);
    printf("7 to 7 runs=%d\n", n);
    hi = 3;
    n = 0;
    /* The bound was copied as 3, so raising hi to 6 in the body does not lengthen the loop. */
    FOR_UP(i, 1, hi, { hi = hi + 1; n = n + 1; });
    printf("bound evaluated once: runs=%d hi=%d\n", n, hi);
    total = 0;
    /* Each expansion has its own bound_ in its own block, so the loops nest. The sum is 1 + 6 + 18
       + 40 = 65. */
    FOR_UP(i, 1, 4, FOR_DOWN(j, i, 1, total = total + i * j));
    printf("nested: %d\n", total);
    l = 0;
    /* The five values cross 2^32, so both the counter and the copied bound must be 64 bits wide. */
    FOR_UP(l, 4294967294LL, 4294967298LL, printf("%lld ", (long long)l));
    printf("\n");
    n = 0;
    /* Three runs; one more increment would overflow the signed counter. */
    FOR_UP(l, 9223372036854775805LL, 9223372036854775807LL, n = n + 1);
    printf("int64 to max runs=%d l after=%lld", n, (long long)l);
    n = 0;
    /* The minimum is written as -max - 1 because 9223372036854775808 does not fit a signed 64-bit
       literal. */
    FOR_DOWN(l, -9223372036854775807LL, -9223372036854775807LL - 1, n = n + 1);
    printf(", down to min runs=%d l after=%lld\n", n, (long long)l);
    total = 0;
    FOR_UP(i, 1, 1000, FOR_UP(j, 1, 100, total = total + 1));
    printf("100000 inner runs: %d\n", total);
    return 0;
}
