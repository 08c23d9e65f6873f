/* Twin of params.st: by-reference parameters as pointers; arrays are passed
   by address in both languages. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Passes variables and array elements by address and prints what the callees left in them. Results
   come back through pointers, return values or both. The array helpers take no length: sum and
   fill touch ten elements and largest reads five, so callers must supply at least that many. */
static void swap(int32_t* a, int32_t* b)
{
    int32_t t = *a;
    *a = *b;
    *b = t;
}

static bool divmod(int32_t x, int32_t y, int32_t* q, int32_t* r)
{
    /* Returning before either store leaves the caller's values alone, so q still prints as 111. */
    if (y == 0)
        return false;
    *q = x / y;
    *r = x % y;
    /* Division truncates toward zero: -17 by 5 gives q=-3, r=-2. */
    return true;
}

static void bump(int32_t* v) { *v = *v + 1; }

static void bump_twice(int32_t* w)
{
    bump(w);
    bump(w);
}

static int64_t sum(const int32_t* arr)
{
    int64_t result = 0;
    for (int i = 0; i <= 9; i++)
        result = result + arr[i];
    return result;
}

static void fill(int32_t* arr, int32_t start, int32_t step)
{
    for (int32_t i = 0; i <= 9; i++)
        arr[i] = start + i * step;
}

static int16_t largest(const int16_t* v)
{
    int16_t result = v[0];
    /* i counts from 1, hence the i - 1; the first element is already in result. */
    for (int i = 2; i <= 5; i++)
        if (v[i - 1] > result)
            result = v[i - 1];
    return result;
}

static void count_up(int32_t* k, int32_t hi)
{
    for (*k = 1; *k <= hi; ++*k) {
        printf("%d", *k);
        /* Leaving before the increment keeps *k at hi, so a ends at 5. With hi below 1 only the
           newline is printed and *k stays 1. */
        if (*k == hi)
            break;
    }
    printf("\n");
}

int main(void)
{
    int32_t a, b, q, r, i;
    bool ok;
    int32_t data[10] = {0};
    int16_t small[5] = {0};

    a = 3;
    b = 4;
    swap(&a, &b);
    printf("swap: a=%d b=%d\n", a, b);
    q = r = 0;
    ok = divmod(-17, 5, &q, &r);
    printf("divmod(-17, 5): %s q=%d r=%d\n", ok ? "true" : "false", q, r);
    q = 111;
    ok = divmod(1, 0, &q, &r);
    printf("divmod(1, 0): %s q=%d\n", ok ? "true" : "false", q);
    a = 10;
    bump(&a);
    bump_twice(&a);
    printf("bumped: %d\n", a);
    bump(&data[3]);
    bump(&data[3]);
    printf("element bumped: %d\n", data[3]);
    fill(data, 5, 3);
    for (i = 0; i <= 9; i++)
        printf("%d ", data[i]);
    printf("\n");
    printf("sum: %lld\n", (long long)sum(data));
    swap(&data[0], &data[9]);
    printf("swapped ends: %d %d\n", data[0], data[9]);
    for (i = 1; i <= 5; i++) {
        small[i - 1] = (int16_t)((i * 37) % 11 - 5);
        printf("%d ", small[i - 1]);
    }
    printf("largest: %d\n", largest(small));
    count_up(&a, 5);
    printf("a after=%d\n", a);
    return 0;
}
