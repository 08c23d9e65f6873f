/* Twin of mixed_control.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Exercises branches on a bool, unsigned negation, recursive binary output and nested loops with
   continue and break. */
static void to_bin(uint32_t n, char* out)
{
    if (n < 2) {
        sprintf(out, "%u", n);
    } else {
        /* The higher digits are written first; strlen then finds where the last one goes. */
        to_bin(n / 2, out);
        sprintf(out + strlen(out), "%u", n % 2);
    }
}

int main(void)
{
    bool f;
    uint32_t u;
    int32_t i, j, k;
    char a[40], b[40], c[40], d[40];

    for (i = 0; i <= 1; i++) {
        f = i == 1;
        printf(f ? "case true\n" : "case false\n");
    }
    u = 5;
    /* Wraps modulo 2^32 to 4294967291; negating again gives 5. */
    u = -u;
    printf("-5 as uint32 = %u %u\n", u, -u);
    to_bin(0, a);
    to_bin(5, b);
    to_bin(255, c);
    to_bin(4294967295u, d);
    printf("%s %s %s %s\n", a, b, c, d);
    k = 0;
    i = 0;
    do {
        i = i + 1;
        j = 0;
        while (j < 10) {
            j = j + 1;
            if (j % 2 == 0)
                continue;
            if (j > 7)
                break;
            k = k + j;
        }
        /* In a do loop, continue still evaluates the condition. Each round adds 1+3+5+7, and four
           of five add 100: k=480. */
        if (i == 3)
            continue;
        k = k + 100;
    } while (!(i >= 5));
    printf("k=%d i=%d j=%d\n", k, i, j);
    return 0;
}
