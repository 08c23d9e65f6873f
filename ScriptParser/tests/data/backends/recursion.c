/* Twin of recursion.st. */
#include <stdint.h>
#include <stdio.h>

/* Runs small recursive functions one after another and prints their results. Each function tests
   its base case before it calls itself, and none keeps shared state, so the order of calls in main
   fixes only the order of the output. */
static int32_t fib(int32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* The recursive result is int64_t, so the product is formed in 64 bits; 20! still fits, 21! would
   not. */
static int64_t fact(int32_t n) { return n <= 1 ? 1 : n * fact(n - 1); }

static int32_t gcd(int32_t a, int32_t b) { return b == 0 ? a : gcd(b, a % b); }

static int32_t sumSquares(int32_t n)
{
    int32_t sq;
    if (n == 0)
        return 0;
    sq = n * n;
    return sumSquares(n - 1) + sq;
}

static double power(double x, int32_t n)
{
    double h;
    if (n == 0)
        return 1.0;
    if (n % 2 == 0) {
        /* Halving keeps the depth logarithmic: power(2.0, 10) gets h = 32 from exponent 5 and
           returns 32 * 32 = 1024. */
        h = power(x, n / 2);
        return h * h;
    }
    return x * power(x, n - 1);
}

static int32_t ack(int32_t m, int32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

static void countdown(int32_t n)
{
    if (n > 0) {
        printf("%d ", n);
        countdown(n - 1);
        /* Runs as the calls return, so countdown(4) prints 4 3 2 1 | 1 2 3 4. */
        printf("%d ", n);
    } else {
        printf("| ");
    }
}

static void hanoi(int32_t n, int32_t src, int32_t dst, int32_t via)
{
    if (n > 0) {
        hanoi(n - 1, src, via, dst);
        printf("%d to %d ", src, dst);
        hanoi(n - 1, via, dst, src);
    }
}

int main(void)
{
    for (int32_t i = 0; i <= 15; ++i)
        printf("%d ", fib(i));
    printf("\n");
    printf("fact: %lld %lld %lld\n", (long long)fact(1), (long long)fact(10), (long long)fact(20));
    printf("gcd: %d %d %d\n", gcd(1071, 462), gcd(17, 5), gcd(0, 9));
    printf("sum of squares: %d %d %d\n", sumSquares(1), sumSquares(10), sumSquares(100));
    printf("power: %g %g %g\n", power(2.0, 10), power(1.5, 5), power(10.0, 0));
    printf("ack: %d %d\n", ack(2, 3), ack(3, 3));
    countdown(4);
    printf("\n");
    hanoi(3, 1, 3, 2);
    printf("\n");
    printf("in an expression: %lld\n", (long long)(fib(10) * 2 + fact(5) - gcd(12, 18)));
    return 0;
}
