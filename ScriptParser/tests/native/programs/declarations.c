/* Twin of declarations.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Shows when initialisers run and how long variables live. Helper functions print as they work, so
   calls made inside main's declarations produce output before main's first own printf. Block and
   loop variables are set from calls at the point where they are declared. */
static int32_t counter(void)
{
    /* Locals are set afresh on every call, so all three calls print n=1 and return 101. */
    int32_t n = 0;
    int32_t start = 100;
    char label[64] = "call";
    n = n + 1;
    start = start + 1;
    /* Writes from the terminator onward, turning the label into "call 101". */
    sprintf(label + strlen(label), " %d", start);
    printf("%s n=%d\n", label, n);
    return start;
}

static double area(double r)
{
    const double pi = 3.14159265358979;
    return pi * r * r;
}

static int32_t twice(int32_t n)
{
    int32_t k = n * 2;
    printf("n=%d\n", n);
    return k;
}

int main(void)
{
    int8_t z8 = 0;
    uint64_t z64 = 0;
    float zf = 0;
    bool zb = false;
    int32_t a = -7, b = -7, c = -7;
    int64_t big = 5000000000LL;
    uint8_t small = 250;
    double half = 0.5;
    float single = 1.25f;
    bool flag = true;
    char text[64] = "hello";
    const char* other = "hello";
    int32_t sum = 1 + 2 * 3;
    const int32_t limit = 3;
    const char* greeting = "hi";
    int32_t base = 21;
    /* Prints n=21 during initialisation and sets derived to 43. */
    int32_t derived = twice(base) + 1;
    /* Integer division happens first, so ratio is 10, not 10.5. */
    double ratio = base / 2;

    printf("zeros: %d %llu %g %s [%s]\n", z8, (unsigned long long)z64, (double)zf, zb ? "true" : "false", "");
    printf("a b c: %d %d %d\n", a, b, c);
    b = 1;
    printf("a b c: %d %d %d\n", a, b, c);
    printf("big=%lld small=%u half=%g single=%g flag=%s\n", (long long)big, small, half, (double)single,
           flag ? "true" : "false");
    printf("text=%s sum=%d\n", text, sum);
    strcat(text, " world");
    /* text is its own array, so appending to it leaves other as "hello". */
    printf("text=%s other=%s\n", text, other);
    for (int32_t i = 1; i <= limit; i++) {
        int32_t v = counter();
        printf("counter -> %d\n", v);
    }
    printf("%s area(2)=%g\n", greeting, area(2.0));
    /* 250 + 10 is 260, which wraps to 4. */
    small = (uint8_t)(small + 10);
    printf("small wrapped: %u\n", small);
    {
        int32_t t = twice(derived);
        printf("derived=%d ratio=%g twice(derived)=%d\n", derived, ratio, t);
    }
    return 0;
}
