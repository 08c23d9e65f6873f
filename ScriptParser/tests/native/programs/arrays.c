/* Twin of arrays.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Fills fixed-size arrays and prints the results of a cube table, a 3x3 matrix product,
   whole-array copy and compare, and byte-wise logic. Several loops count from -5 or 1, so indexes
   are shifted to C's zero base. Later steps reuse earlier contents, so their order shapes the
   output. */
static const char* tf(bool b) { return b ? "true" : "false"; }

static bool any_byte(const void* p, size_t n)
{
    const unsigned char* b = p;
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return true;
    return false;
}

int main(void)
{
    int32_t v[11] = {0}, m[3][3] = {{0}}, n[3][3] = {{0}}, p[3][3] = {{0}};
    double f[4] = {0};
    uint8_t a[4] = {0}, b[4] = {0}, c[4] = {0};
    int32_t i, j, k, s;

    /* Adding 5 maps -5..5 onto 0..10, so v[0] holds -125 and v[10] holds 125. */
    for (i = -5; i <= 5; i++)
        v[i + 5] = i * i * i;
    printf("v[-5]=%d v[0]=%d v[5]=%d\n", v[0], v[5], v[10]);
    for (i = 1; i <= 3; i++)
        for (j = 1; j <= 3; j++) {
            m[i - 1][j - 1] = i + j;
            n[i - 1][j - 1] = i - j;
        }
    for (i = 1; i <= 3; i++)
        for (j = 1; j <= 3; j++) {
            /* The sum must restart for every cell; the first one is 2*0 + 3*1 + 4*2 = 11. */
            s = 0;
            for (k = 1; k <= 3; k++)
                s = s + m[i - 1][k - 1] * n[k - 1][j - 1];
            p[i - 1][j - 1] = s;
            printf("%d ", p[i - 1][j - 1]);
        }
    printf("\n");
    memcpy(n, m, sizeof m);
    m[1][1] = 100;
    printf("copy kept: %d changed: %d\n", n[1][1], m[1][1]);
    /* Comparing bytes equals comparing elements here because int32_t has no padding bits. */
    printf("m = n: %s, m <> n: %s\n", tf(memcmp(m, n, sizeof m) == 0), tf(memcmp(m, n, sizeof m) != 0));
    /* Puts back 2 + 2, so m matches the copy in n again. */
    m[1][1] = 4;
    printf("m = n: %s, m <> n: %s\n", tf(memcmp(m, n, sizeof m) == 0), tf(memcmp(m, n, sizeof m) != 0));
    for (i = 0; i <= 3; i++)
        f[i] = 1.0 / (i + 1);
    printf("f: %g %g %g %g\n", f[0], f[1], f[2], f[3]);
    printf(any_byte(a, sizeof a) ? "a has a non-zero byte\n" : "a is all zero\n");
    a[0] = 0xF0;
    a[3] = 0x0F;
    b[0] = 0x3C;
    b[3] = 0xFF;
    /* 0xF0 ^ 0x3C gives 204 and 0x0F ^ 0xFF gives 240. */
    for (i = 0; i < 4; i++)
        c[i] = a[i] ^ b[i];
    printf("xor: %u %u %u %u\n", c[0], c[1], c[2], c[3]);
    for (i = 0; i < 4; i++)
        c[i] = a[i] & b[i];
    printf("and: %u %u %u %u\n", c[0], c[1], c[2], c[3]);
    printf(any_byte(a, sizeof a) ? "a has a non-zero byte\n" : "a is all zero\n");
    c[0] = 1;
    c[3] = 1;
    memset(c, 0, sizeof c);
    c[1] = 77;
    printf("made: %u %u %u %u\n", c[0], c[1], c[2], c[3]);
    return 0;
}
