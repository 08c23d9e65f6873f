/* Twin of div_mod.st: C's / and % truncate toward zero as the script's
   div and mod do. */
#include <stdint.h>
#include <stdio.h>

/* Prints quotients and remainders for signed, unsigned, narrow and 64-bit operands. A nonzero
   remainder takes the sign of the dividend, and mixed signedness is settled by explicit casts. */
int main(void)
{
    int32_t a, b, i, j;
    int8_t s8, q8;
    uint32_t u, v;
    uint8_t w;
    int64_t l, m;
    uint64_t ul;

    for (i = 0; i < 4; i++) {
        a = 7;
        b = 2;
        /* Odd i negates a and i >= 2 negates b, covering all four sign pairs; -7 and 2 give -3 and
           -1. */
        if (i % 2 == 1)
            a = -a;
        if (i >= 2)
            b = -b;
        printf("%d div %d = %d, %d mod %d = %d, %% gives %d\n", a, b, a / b, a, b, a % b, a % b);
    }
    a = -17;
    b = 5;
    printf("-17 / 5 = %d\n", a / b);
    s8 = -3;
    q8 = (int8_t)(100 / s8);
    printf("100 div int8 -3 = %d\n", q8);
    q8 = (int8_t)(100 % s8);
    printf("100 mod int8 -3 = %d\n", q8);
    a = 100 / s8;
    printf("as int32: %d\n", a);
    u = 4000000000u;
    v = 7;
    printf("4000000000 div 7 = %u mod %u\n", u / v, u % v);
    w = 250;
    printf("uint8 250 div 3 = %u mod %u\n", (unsigned)(uint8_t)(w / 3), (unsigned)(uint8_t)(w % 3));
    a = -12;
    u = 5;
    /* As uint32_t, -12 is 4294967284, so the quotients are 858993456 and 0, and the remainders 4
       and 5. */
    printf("int32 -12 div uint32 5 = %u, uint32 5 div int32 -12 = %u, mod: %u %u\n", (uint32_t)a / u, u / (uint32_t)a,
           (uint32_t)a % u, u % (uint32_t)a);
    l = -9000000000000LL;
    m = 7;
    printf("int64 div: %lld mod: %lld\n", (long long)(l / m), (long long)(l % m));
    ul = 0;
    ul = ul - 3u;
    printf("uint64 (0-3) div 10 = %llu mod %llu\n", (unsigned long long)(ul / 10u), (unsigned long long)(ul % 10u));
    for (j = -3; j <= 3; j++) {
        /* Skips zero, since dividing by it is undefined. */
        if (j != 0)
            printf("10 div %d = %d; -10 mod %d = %d\n", j, 10 / j, j, -10 % j);
    }
    return 0;
}
