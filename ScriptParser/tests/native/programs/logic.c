/* Twin of logic.st, with the script's grouping written out in parentheses. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Prints bitwise, logical and shift results, with tf() naming the truth values. The parentheses
   carry meaning, since C's own precedence would give other answers in several places. */
static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    int32_t a, b, c, i;
    uint8_t u, v;
    bool p, q;
    char line[64];

    a = 12;
    b = 10;
    printf("12 and 10=%d or %d xor %d\n", a & b, a | b, a ^ b);
    a = -1;
    b = 255;
    c = 5;
    /* a ^ a is 0, so its complement is -1; ~5 is -6. */
    printf("-1 and 255=%d, not 0=%d, not 5=%d\n", a & b, ~(a ^ a), ~c);
    u = 0xF0;
    v = 0x3C;
    /* ~ works on the promoted int and gives -241; the cast brings it back to 15. */
    printf("uint8: and %u or %u xor %u not %u\n", u & v, u | v, u ^ v, (uint8_t)~u);
    for (i = 0; i <= 3; i++) {
        /* p and q act as the high and low bits of i, so the loop covers all four combinations. */
        p = i >= 2;
        q = i % 2 == 1;
        snprintf(line, sizeof line, "%d%d", p ? 1 : 0, q ? 1 : 0);
        printf("%s %s: and %s, or %s, xor %s, && %s, || %s, not %s, ! %s [%s]\n", tf(p), tf(q), tf(p && q), tf(p || q),
               tf(p != q), tf(p && q), tf(p || q), tf(!p), tf(!q), line);
    }
    a = 4;
    b = 0;
    printf("4 && 0: %s, 4 || 0: %s, 0 || 0: %s\n", tf(a && b), tf(a || b), tf(b || b));
    a = 20;
    b = 5;
    c = 2;
    printf("20 - 5 - 2 = %d, 20 div 5 div 2 = %d\n", a - b - c, a / b / c);
    /* The shifts bind first: 5 * 8 = 40 and 20 + 10 = 30, where C would read the last as 25 << 1 =
       50. */
    printf("20 - 5 * 2 = %d, 5 * 2 shl 2 = %d, 20 + 5 shl 1 = %d\n", a - b * c, b * (c << 2), a + (b << 1));
    printf("(20 - 5) * 2 = %d\n", (a - b) * c);
    a = 6;
    b = 3;
    c = 5;
    /* 3 | 5 is 7, so 6 fails and 7 matches. */
    printf("6 = 3 or 5: %s, 7 = 3 or 5: %s\n", tf(a == (b | c)), tf(a + 1 == (b | c)));
    printf("6 and 3 = 2: %s\n", tf((a & b) == 2));
    p = true;
    q = false;
    printf("not p and q: %s, not (p and q): %s\n", tf(!p && q), tf(!(p && q)));
    printf("-a + b = %d, -(a + b) = %d\n", -a + b, -(a + b));
    for (i = -1; i <= 2; i++) {
        /* Any nonzero value counts as true, including -1. */
        if (i)
            printf("%d non-zero", i);
        else
            printf("%d zero", i);
        if (i < 0)
            printf(", negative\n");
        else if (i == 0)
            printf(", zero\n");
        else if (i == 1)
            printf(", one\n");
        else
            printf(", more\n");
    }
    return 0;
}
