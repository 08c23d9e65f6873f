/* Twin of resultassign.st. */
#include <stdint.h>
#include <stdio.h>

/* Computes a doubling, a sum by loop and a recursive factorial, the last two in 64 bits, and main
   prints one result of each. */
static int32_t twice(int32_t v) { return v * 2; }

static int64_t sum_to(int32_t n)
{
    int64_t s = 0;
    for (int32_t i = 1; i <= n; ++i)
        s += i;
    return s;
}

static int64_t fact(int32_t n) { return n <= 1 ? 1 : n * fact(n - 1); }

int main(void)
{
    printf("twice 21 = %d\n", twice(21));
    printf("sum to 100 = %lld\n", (long long)sum_to(100));
    printf("fact 15 = %lld\n", (long long)fact(15));
    return 0;
}
