/* Twin of conversions.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Checks string growth and copying, then conversions among bool, integers and floating point. The
   buffer s is reused for later text, so its long contents are copied to t first. */
static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    /* Static storage starts zeroed, which gives strcat an empty string to extend; 3000 characters
       plus the terminator fit in 4096. */
    static char s[4096], t[4096];
    int32_t i;
    bool f, g;
    uint8_t b;
    float r;
    double d;

    for (i = 1; i <= 1000; i++)
        strcat(s, "abc");
    printf("len=%zu\n", strlen(s));
    strcpy(t, s);
    strcpy(s, "x");
    printf("len t=%zu s=%s\n", strlen(t), s);
    f = true;
    i = 10;
    i = i + (f ? 1 : 0);
    printf("10 + true = %d\n", i);
    i = f ? 1 : 0;
    g = i != 0;
    printf("i=%d g=%s\n", i, tf(g));
    i = 0;
    g = i != 0;
    printf("g=%s f = g: %s g < f: %s\n", tf(g), tf(f == g), tf(g < f));
    b = 200;
    r = b;
    d = r / 3.0;
    printf("r=%g d=%g\n", (double)r, d);
    sprintf(s, "r=%g d=%g", (double)r, d);
    printf("%s\n", s);
    sprintf(s, "b=%u f=%d g=%d", b, f ? 1 : 0, g ? 1 : 0);
    printf("%s\n", s);
    {
        uint32_t u;
        uint64_t ul;
        d = 3000000000.0;
        u = (uint32_t)d;
        d = 200.0;
        b = (uint8_t)d;
        d = 1.0e19;
        /* 1e19 exceeds the int64_t range but fits uint64_t; an out-of-range conversion would be
           undefined. */
        ul = (uint64_t)d;
        printf("to unsigned: %u %u %llu\n", u, b, (unsigned long long)ul);
    }
    return 0;
}
