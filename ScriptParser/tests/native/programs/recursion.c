/* Twin of recursion.st. */
#include <stdint.h>
#include <stdio.h>

/* Prints results of recursive functions with single, double and nested self-calls. The 64-bit
   return type of fact makes the product 64 bits wide, and 20! is the largest factorial that fits. */
static int64_t fact(int32_t n) { return n <= 1 ? 1 : n * fact(n - 1); }

static int32_t fib(int32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* When a < b the first call merely swaps them. 1071, 462 goes on to 147, 21, 0 and yields 21. */
static uint32_t gcd(uint32_t a, uint32_t b) { return b == 0 ? a : gcd(b, a % b); }

static int32_t ack(int32_t m, int32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

static void hanoi(int32_t n, int32_t src, int32_t dst, int32_t via)
{
    if (n > 0) {
        hanoi(n - 1, src, via, dst);
        /* All 15 moves for four disks are made, but only the three of disks 3 and 4 are printed. */
        if (n >= 3)
            printf("disk %d from %d to %d\n", n, src, dst);
        hanoi(n - 1, via, dst, src);
    }
}

static int32_t sum_digits(int64_t v) { return v < 10 ? (int32_t)v : (int32_t)(v % 10 + sum_digits(v / 10)); }

int main(void)
{
    int32_t i;
    for (i = 0; i <= 20; i++)
        if (i % 5 == 0)
            printf("%d! = %lld\n", i, (long long)fact(i));
    printf("fib: %d %d %d\n", fib(1), fib(10), fib(20));
    printf("gcd(1071, 462) = %u, gcd(17, 5) = %u\n", gcd(1071, 462), gcd(17, 5));
    printf("ack(2, 3) = %d, ack(3, 3) = %d\n", ack(2, 3), ack(3, 3));
    hanoi(4, 1, 3, 2);
    printf("digit sum of 20!: %d\n", sum_digits(fact(20)));
    return 0;
}
