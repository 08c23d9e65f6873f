/* Twin of floats.st, printing floats with %g as the runtime does. */
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Prints floating-point arithmetic, conversions, math functions and IEEE special values, using
   tf() for comparisons. Some variables carry over between steps: i from the truncation test feeds
   a later fabs(), and the infinity in d is compared further down. */
static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    double d, e, nan_, zero, acc;
    float r, s;
    int32_t i, k;
    int64_t l;

    d = 1.5;
    e = 0.25;
    printf("+ %g - %g * %g / %g\n", d + e, d - e, d * e, d / e);
    r = 0.1f;
    s = 0.2f;
    printf("float32 0.1+0.2=%g *3=%g\n", (double)(float)(r + s), (double)r * 3.0);
    i = 7;
    printf("int / 2.0 = %g, int * 0.5 = %g, int + float32 = %g\n", i / 2.0, i * 0.5, (double)(float)(i + r));
    /* 2^53+1 has no exact double and rounds to 2^53, though six printed digits do not show it. */
    l = 9007199254740993LL;
    d = (double)l;
    printf("int64 2^53+1 as float64: %g\n", d);
    d = 1234567.0;
    printf("1234567.0 prints %g, 100000.0 prints %g, 0.00001 prints %g\n", d, 100000.0, 0.00001);
    d = -0.0;
    printf("negative zero: %g, minus 2.5: %g\n", d, -2.5);
    d = 3.99;
    /* Conversion drops the fraction toward zero, giving 3 and -3 rather than -4. */
    i = (int32_t)d;
    k = (int32_t)-d;
    printf("3.99 -> %d, -3.99 -> %d\n", i, k);
    printf("sqrt(2)=%g sqr(1.5)=%g\n", sqrt(2.0), 1.5 * 1.5);
    printf("sin(0.5)=%g cos(0.5)=%g tan(0.5)=%g\n", sin(0.5), cos(0.5), tan(0.5));
    printf("atan(1)=%g atan2(1, -1)=%g asin(0.5)=%g acos(0.5)=%g\n", atan(1.0), atan2(1.0, -1.0), asin(0.5), acos(0.5));
    printf("exp(1)=%g ln(10)=%g log(1000)=%g\n", exp(1.0), log(10.0), log10(1000.0));
    printf("pow(2, 10)=%g expt(9, 0.5)=%g xpy(10, -2)=%g\n", pow(2.0, 10.0), pow(9.0, 0.5), pow(10.0, -2.0));
    /* i is still 3 here, so the argument is -4. */
    printf("abs(-3.25)=%g abs(int -4)=%g\n", fabs(-3.25), fabs((double)(i - 7)));
    printf("trunc(-2.7)=%g neg(4)=%g\n", (double)(int32_t)-2.7, -4.0);
    zero = 0.0;
    d = 1.0 / zero;
    printf("1/0=%g -1/0=%g\n", d, -1.0 / zero);
    nan_ = zero / zero;
    printf("nan < 1: %s, nan > 1: %s, nan <= 1: %s, nan >= 1: %s\n", tf(nan_ < 1.0), tf(nan_ > 1.0), tf(nan_ <= 1.0),
           tf(nan_ >= 1.0));
    /* NaN equals nothing, itself included, so both = tests are false and both <> tests are true. */
    printf("nan = nan: %s, nan <> nan: %s, nan = 1: %s, nan <> 1: %s\n", tf(nan_ == nan_), tf(nan_ != nan_),
           tf(nan_ == 1.0), tf(nan_ != 1.0));
    printf("1 < inf: %s, 2.5 = 2.5: %s\n", tf(1.0 < d), tf(e * 10.0 == 2.5));
    acc = 0.0;
    /* k * k reaches only 1000000, well within int32_t. */
    for (k = 1; k <= 1000; k++)
        acc = acc + 1.0 / (k * k);
    printf("sum 1/k^2 = %g, sqrt(6*sum) = %g\n", acc, sqrt(6.0 * acc));
    r = 0.0f;
    /* Rounding to float on every pass ends just above 1, so %g prints 1 while the comparison is
       false. */
    for (k = 1; k <= 10; k++)
        r = (float)((double)r + 0.1);
    printf("float32 ten times 0.1 = %g, = 1: %s\n", (double)r, tf((double)r == 1.0));
    return 0;
}
