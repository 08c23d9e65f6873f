/* Twin of sort.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Sorts 50 generated numbers upward by insertion, then downward by bubble sort, checking and
   printing the array after each step. Both sorts work in place, so the second starts from the
   ascending result of the first. A final run sorts only part of a short descending sequence. */
static void insertion_sort(int32_t* a, int32_t n)
{
    for (int32_t i = 1; i <= n - 1; i++) {
        int32_t key = a[i];
        int32_t j = i - 1;
        while (j >= 0) {
            /* Stopping at an equal value keeps equal elements in their order. */
            if (a[j] <= key)
                break;
            a[j + 1] = a[j];
            j = j - 1;
        }
        a[j + 1] = key;
    }
}

static void bubble_sort_down(int32_t* a, int32_t n)
{
    for (int32_t i = n - 1; i >= 1; i--) {
        bool swapped = false;
        /* Each pass carries the smallest remaining value to index i, so the next pass can end one
           earlier. */
        for (int32_t j = 0; j <= i - 1; j++) {
            if (a[j] < a[j + 1]) {
                int32_t t = a[j];
                a[j] = a[j + 1];
                a[j + 1] = t;
                swapped = true;
            }
        }
        /* A pass without swaps means the rest is already in order. */
        if (!swapped)
            return;
    }
}

/* Equal neighbours satisfy both directions, and so does an array of one element. */
static bool is_sorted(const int32_t* a, int32_t n, bool ascending)
{
    bool result = true;
    for (int32_t i = 1; i <= n - 1; i++) {
        if (ascending && a[i - 1] > a[i])
            result = false;
        if (!ascending && a[i - 1] < a[i])
            result = false;
    }
    return result;
}

static void show(const int32_t* a, int32_t n)
{
    for (int32_t i = 0; i <= n - 1; i++) {
        printf("%d", a[i]);
        if (i < n - 1)
            printf(" ");
    }
    printf("\n");
}

static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    int32_t data[50] = {0};
    uint32_t seed = 12345;
    int64_t check = 0;

    for (int32_t i = 0; i <= 49; i++) {
        seed = seed * 1103515245u + 12345u;
        /* Gives -500 to 499. The seed arithmetic is unsigned and wraps modulo 2^32, so the
           sequence repeats on every run. */
        data[i] = (int32_t)((seed >> 16) % 1000u) - 500;
        /* Weighting by position makes the checksum depend on order. */
        check = check + data[i] * (i + 1);
    }
    printf("checksum: %lld\n", (long long)check);
    show(data, 50);
    printf("sorted before: %s\n", tf(is_sorted(data, 50, true)));
    insertion_sort(data, 50);
    show(data, 50);
    printf("ascending: %s descending: %s\n", tf(is_sorted(data, 50, true)), tf(is_sorted(data, 50, false)));
    bubble_sort_down(data, 50);
    show(data, 50);
    printf("ascending: %s descending: %s\n", tf(is_sorted(data, 50, true)), tf(is_sorted(data, 50, false)));
    for (int32_t i = 0; i <= 9; i++)
        data[i] = 10 - i;
    /* Only the first five are sorted: 6 7 8 9 10 5 4 3 2 1. */
    insertion_sort(data, 5);
    show(data, 10);
    return 0;
}
