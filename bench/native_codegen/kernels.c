/* C twins of the functions of kernels.st, step for step; native_codegen_bench
 * compiles this file with clang-14 -O2 and loads it beside the script's
 * object. int32 arithmetic wraps in the script: here it runs on uint32_t. */

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Signed overflow is undefined in C, so the step multiplies and adds as unsigned and converts
   back, which wraps modulo 2^32. From x = 1 it gives 1103515245 + 12345 = 1103527590. */
static int32_t lcg_step(int32_t x)
{
    return (int32_t)((uint32_t)x * 1103515245u + 12345u);
}

int64_t lcg(int32_t n)
{
    int32_t x = 12345;
    int64_t acc = 0;
    for (int32_t i = 1; i <= n; i++) {
        x = lcg_step(x);
        /* x may be negative; the mask drops the copied sign bits, leaving a value from 0 to 32767. */
        acc = acc + ((x >> 16) & 0x7FFF);
    }
    return acc;
}

double poly(int32_t n)
{
    double acc = 0.0;
    for (int32_t i = 1; i <= n; i++) {
        double x = i * 0.001;
        /* Horner's form of 0.5x^3 + 1.25x^2 - 3x + 2. For x = 1 the steps are 1.75, -1.25 and
           0.75. */
        double y = ((0.5 * x + 1.25) * x - 3.0) * x + 2.0;
        acc = acc + sqrt(y * y + 1.0);
    }
    return acc;
}

int64_t bubblesort(int32_t seed)
{
    int32_t a[4000] = {0};
    int32_t x = seed;
    for (int32_t i = 0; i <= 3999; i++) {
        x = lcg_step(x);
        a[i] = (x >> 8) & 0xFFFF;
    }
    /* There is no early exit, so each call makes 3999 + 3998 + ... + 1 = 7,998,000 comparisons
       whatever the seed; only the number of swaps depends on the data. */
    for (int32_t i = 3999; i >= 1; i--) {
        for (int32_t j = 0; j <= i - 1; j++) {
            if (a[j] > a[j + 1]) {
                int32_t t = a[j];
                a[j] = a[j + 1];
                a[j + 1] = t;
            }
        }
    }
    int64_t acc = 0;
    /* Multiplying by 31 before adding makes the checksum depend on the order of the elements, so a
       wrong sort shows in the result. Unsigned arithmetic lets it wrap without undefined
       behaviour. */
    for (int32_t i = 0; i <= 3999; i++)
        acc = (int64_t)((uint64_t)acc * 31u + (uint64_t)(int64_t)a[i]);
    return acc;
}

int64_t matmul(int32_t seed)
{
    int32_t a[4096] = {0};
    int32_t b[4096] = {0};
    int32_t c[4096] = {0};
    int32_t x = seed;
    for (int32_t i = 0; i <= 63; i++) {
        for (int32_t j = 0; j <= 63; j++) {
            /* Both matrices draw from one sequence in turn, a before b. Another order would change
               the contents and the checksum. */
            x = lcg_step(x);
            a[i * 64 + j] = (x >> 16) & 255;
            x = lcg_step(x);
            b[i * 64 + j] = (x >> 16) & 255;
        }
    }
    for (int32_t i = 0; i <= 63; i++) {
        for (int32_t j = 0; j <= 63; j++) {
            /* Entries are at most 255, so a sum reaches at most 64 * 255 * 255 = 4,161,600 and
               fits in 32 bits. */
            int32_t s = 0;
            for (int32_t k = 0; k <= 63; k++)
                s = s + a[i * 64 + k] * b[k * 64 + j];
            c[i * 64 + j] = s;
        }
    }
    int64_t acc = 0;
    for (int32_t i = 0; i <= 63; i++) {
        for (int32_t j = 0; j <= 63; j++)
            acc = (int64_t)((uint64_t)acc * 31u + (uint64_t)(int64_t)c[i * 64 + j]);
    }
    return acc;
}

int64_t bools(int32_t n)
{
    int32_t x = 1;
    int64_t count = 0;
    for (int32_t i = 1; i <= n; i++) {
        x = lcg_step(x);
        _Bool a = (x & 0x10000) != 0;
        _Bool b = (x & 0x20000) != 0;
        _Bool c = a ^ b;
        /* The single & and | evaluate both sides, without the branches of && and ||. Since c is a
           ^ b, a == c holds exactly when b is false; with b true, a round counts only if a is
           false and x is positive. */
        _Bool d = (a & !b) | (c & (x > 0));
        if (d | (a == c))
            count = count + 1;
    }
    return count;
}

/* Text twins: the same texts in fixed buffers; snprintf and memcpy where the
 * script makes and copies a text, the C library's strlen and strcmp called
 * through pointers the compiler cannot see through (the script calls runtime
 * entries). */

static size_t (*volatile text_length)(const char*) = strlen;
static int (*volatile text_compare)(const char*, const char*) = strcmp;

int64_t textconcat(int32_t n)
{
    static char s[4096];
    char t[4096];
    int64_t total = 0;
    s[0] = 0;
    /* The text grows as "ab1", "ab1ab2" and so on, and is emptied after every 100 rounds. A round
       adds at most 12 characters, so it stays under 1200 and fits the buffers. */
    for (int32_t i = 1; i <= n; i++) {
        int k = snprintf(t, sizeof t, "%sab%d", s, i);
        /* snprintf must not write into a buffer it also reads, hence the detour through t; the
           extra byte copies the terminator. */
        memcpy(s, t, (size_t)k + 1);
        total += (int64_t)text_length(s);
        if (i % 100 == 0)
            s[0] = 0;
    }
    return total;
}

int64_t textassign(int32_t n)
{
    static const char a[] = "The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; AAAAAAAAAAAAAAAAAAAA";
    static const char b[] = "Pack my box with five dozen liquor jugs now!; Pack my box with five dozen liquor jugs now!; Pack my box with five dozen liquor jugs now!; Pack my box with five dozen liquor jugs now!; BBBBBBBBBBBBBBBB";
    static char s[256];
    int64_t total = 0;
    for (int32_t i = 1; i <= n; i++) {
        const char* from = i % 2 == 0 ? a : b;
        /* The source alternates each round, so the copy always changes the contents of s; the + 1
           includes the terminator. */
        memcpy(s, from, text_length(from) + 1);
        total += (int64_t)text_length(s);
    }
    return total;
}

int64_t textcompare(int32_t n)
{
    /* The texts differ only in their last character, so a comparison has to go through the whole
       common part. Each round then adds 2, giving 2n in total. */
    static char s[64] = "controller-channel-07/analog-input-temperature";
    static char t[64] = "controller-channel-07/analog-input-temperaturx";
    int64_t total = 0;
    for (int32_t i = 1; i <= n; i++)
        total += text_compare(s, t) == 0 ? 1 : 2;
    return total;
}

int64_t textlength(int32_t n)
{
    static char s[256] = "The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; The quick brown fox jumps over the lazy dog; AAAAAAAAAAAAAAAAAAAA";
    int64_t total = 0;
    /* Adding i makes the total n times the length plus n(n + 1) / 2, so it depends on the rounds
       as well as on the length. */
    for (int32_t i = 1; i <= n; i++)
        total += (int64_t)text_length(s) + i;
    return total;
}
