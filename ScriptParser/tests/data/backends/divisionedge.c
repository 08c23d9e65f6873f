/* Twin of divisionedge.st: the minimum divided by -1 written out. */
#include <stdint.h>
#include <stdio.h>

/* Prints the limits as constants, since INT32_MIN / -1 overflows in C, then unsigned and signed
   quotients and remainders. */
int main(void)
{
    printf("int8 %d int16 %d\n", -128, -32768);
    printf("int32 %d %d\n", INT32_MIN, 0);
    printf("int64 %lld %d\n", (long long)INT64_MIN, 0);
    uint32_t u32 = 4000000000u, d32 = 7;
    printf("uint32 %u %u\n", u32 / d32, u32 % d32);
    int32_t n = 0;
    /* Zero is skipped as a divisor; i = -7 adds -14 + 2. */
    for (int32_t i = -7; i <= 7; ++i)
        if (i != 0)
            n = n + 100 / i + 100 % i;
    printf("sum %d\n", n);
    return 0;
}
