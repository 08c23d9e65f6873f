/* Twin of jumps.st. The script's FOR leaves its variable on the last value
   it ran with; the loops here are written to match. */
#include <stdint.h>
#include <stdio.h>

/* Exercises ways of leaving or shortening loops: return from nested loops, break, continue and a
   final return from main. The helpers turn their exit point into a result or printed text, and
   main prints loop counters along with sums to show where each loop stopped. */
static int32_t first_multiple(int32_t base, int32_t limit)
{
    int32_t i;
    for (i = 1; i <= limit; i++)
        if (i % base == 0)
            return i;
    /* Reached when no multiple lies within limit, as for 70 and 50. A base of 0 must not be
       passed, as % would divide by zero. */
    return -2;
}

static int32_t search(int32_t target)
{
    int32_t i, j;
    for (i = 1; i <= 9; i++)
        for (j = 1; j <= 9; j++)
            if (i * j == target)
                return i * 10 + j;
    return 0;
}

static void countdown(int32_t n)
{
    while (1) {
        if (n <= 0) {
            printf("liftoff\n");
            return;
        }
        printf("%d ", n);
        n = n - 1;
    }
}

int main(void)
{
    int32_t i, j, n, sum;

    i = 0;
    sum = 0;
    while (1) {
        /* Leaves at 21 with the multiples of 3 skipped: 210 - 63 = 147. */
        i = i + 1;
        if (i > 20)
            break;
        if (i % 3 == 0)
            continue;
        sum = sum + i;
    }
    printf("while: i=%d sum=%d\n", i, sum);
    i = 0;
    sum = 0;
    do {
        i = i + 1;
        /* In a do loop, continue still evaluates the end condition. */
        if (i % 2 == 0)
            continue;
        if (i == 15)
            break;
        sum = sum + i;
    } while (!(i >= 30));
    printf("repeat: i=%d sum=%d\n", i, sum);
    i = 0;
    do {
        i = i + 1;
        continue;
    } while (!(i == 4));
    printf("repeat continue only: i=%d\n", i);
    sum = 0;
    for (i = 1;; i++) {
        if (i % 2 == 0)
            sum = sum + i;
        /* Testing at the end of the body leaves i at 10; a condition in the header would leave 11. */
        if (i == 10)
            break;
    }
    printf("for continue: sum=%d i=%d\n", sum, i);
    for (i = 1;; i++) {
        if (i * i > 40 || i == 10)
            break;
    }
    printf("for break: i=%d\n", i);
    n = 0;
    for (i = 1; i <= 5; i++)
        for (j = 1; j <= 5; j++) {
            /* Leaves only the inner loop, so n is 1 + 2 + 3 + 4 + 5 = 15. */
            if (j > i)
                break;
            n = n + 1;
        }
    printf("triangle: %d\n", n);
    sum = 0;
    for (i = 1; i <= 3; i++)
        sum = sum + 1;
    printf("after continue: %d\n", sum);
    printf("first multiple of 7 up to 50: %d\n", first_multiple(7, 50));
    printf("first multiple of 70 up to 50: %d\n", first_multiple(70, 50));
    /* 42 is found at 6 * 7 and returns 67; 97 has no such factors and returns 0. */
    printf("search 42: %d search 97: %d\n", search(42), search(97));
    countdown(5);
    if (sum == 3) {
        printf("leaving main\n");
        return 0;
    }
    printf("not reached\n");
    return 0;
}
