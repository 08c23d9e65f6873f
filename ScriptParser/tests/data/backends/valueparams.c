/* Twin of valueparams.st: C parameters are copies too. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Shows that a function which changes its parameters leaves the caller's variables alone, while a
   write through a pointer parameter reaches them. main prints each result next to the argument as
   it stands after the call, so a leaked change would show in the output. */
static const char* tf(bool b) { return b ? "true" : "false"; }

static int32_t countDigits(int32_t n)
{
    int32_t result = 1;
    if (n < 0)
        n = -n;
    /* For -12345 the loop divides 12345 four times, down to 1, and result goes from 1 to 5. */
    while (n >= 10) {
        n = n / 10;
        result = result + 1;
    }
    return result;
}

static double scaled(double x, int16_t times)
{
    while (times > 0) {
        x = x * 2.0;
        times = (int16_t)(times - 1);
    }
    return x;
}

static void drain(uint8_t level, bool flag, int64_t big)
{
    /* The cast keeps the sum modulo 256; 7 becomes 107 here and stays 7 in main. */
    level = (uint8_t)(level + 100);
    flag = !flag;
    big = big * 1000;
    printf("inside: %u %s %lld\n", level, tf(flag), (long long)big);
}

static int32_t nested(int32_t v)
{
    v = v + 1;
    /* nested(99) works on v = 100, which has 3 digits, and returns 3100. */
    return countDigits(v) * 1000 + v;
}

static void store(int32_t* p, int32_t v)
{
    *p = v;
    v = 0;
    (void)v;
}

static int64_t load(int64_t* p) { return *p + 1; }

static void exchange(int16_t* a, int16_t* b)
{
    int16_t t = *a;
    *a = *b;
    *b = t;
}

static void scaleBy(double* p, double f)
{
    *p = *p * f;
    f = 0.0;
    (void)f;
}

static int32_t sumTwo(int32_t* p, int32_t* q)
{
    int32_t result = *p;
    /* Only the local pointer moves, so for elements 0 and 2 the sum is 11 + 33 = 44 and the
       caller's p still points at 11. */
    p = q;
    return result + *p;
}

int main(void)
{
    int32_t n, x, i;
    double d;
    int16_t t, y, z;
    uint8_t lv;
    bool f;
    int64_t b, l;
    int32_t arr[4];
    int32_t* p;

    n = -12345;
    printf("digits: %d n: %d\n", countDigits(n), n);
    n = 7;
    printf("digits: %d n: %d\n", countDigits(n), n);
    d = 1.5;
    t = 4;
    printf("scaled: %g d: %g t: %d\n", scaled(d, t), d, t);
    lv = 7;
    f = true;
    b = 42;
    drain(lv, f, b);
    printf("after: %u %s %lld\n", lv, tf(f), (long long)b);
    n = 99;
    printf("nested: %d n: %d\n", nested(n), n);
    for (i = 1; i <= 3; ++i) {
        n = i * 10;
        printf("%d ", nested(n) - n);
    }
    printf("n: %d\n", n);
    x = 0;
    n = 55;
    store(&x, n);
    printf("stored: %d n: %d\n", x, n);
    l = 9000000000LL;
    printf("loaded: %lld l: %lld\n", (long long)load(&l), (long long)l);
    y = -3;
    z = 300;
    exchange(&y, &z);
    printf("exchanged: %d %d\n", y, z);
    d = 2.5;
    store(&x, 8);
    scaleBy(&d, 4.0);
    printf("through pointers: %d %g\n", x, d);
    for (i = 0; i <= 3; ++i)
        arr[i] = (i + 1) * 11;
    p = &arr[0];
    printf("sum of two: %d still first: %d\n", sumTwo(p, &arr[2]), *p);
    p = &arr[1];
    printf("sum of two: %d still second: %d\n", sumTwo(p, &arr[3]), *p);
    return 0;
}
