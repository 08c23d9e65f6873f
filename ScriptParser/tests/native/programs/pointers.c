/* Twin of pointers.st: the script's p + 4 is a byte offset, the next int32
   here. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Reads and writes variables, array elements and a whole array through pointers, then prints the
   targets to show that the changes arrived. The helpers dereference their arguments without a null
   check, so each needs a valid address. Later sections of main build on values stored earlier in x
   and arr. */
static void set_via(int32_t* p, int32_t v) { *p = v; }
static int32_t read_via(int32_t* p) { return *p * 2; }
static void swap_via(int64_t* a, int64_t* b)
{
    int64_t t = *a;
    *a = *b;
    *b = t;
}

static void through(int32_t* v)
{
    int32_t* p = v;
    *p = *p * 10;
}

int main(void)
{
    int32_t x, y = 0, *p, *q, arr[6] = {0}, i, sum;
    int64_t big[4] = {0}, *w, l1, l2;

    x = 10;
    p = &x;
    printf("p^=%d\n", *p);
    *p = 25;
    printf("x=%d\n", x);
    *p = *p + 1;
    printf("x=%d\n", x);
    /* q and p now both point at x, so tripling through q turns 26 into 78 for both. */
    q = p;
    *q = *q * 3;
    printf("x=%d via p: %d\n", x, *p);
    set_via(&y, 77);
    printf("y=%d read via: %d\n", y, read_via(&y));
    p = &y;
    set_via(p, -5);
    printf("y=%d\n", y);
    for (i = 0; i <= 5; i++)
        arr[i] = i * i;
    p = &arr[2];
    printf("arr[2] via p: %d\n", *p);
    *p = 100;
    /* Steps one int32, to arr[3]. */
    q = p + 1;
    printf("next element: %d\n", *q);
    *q = 200;
    printf("arr[2]=%d arr[3]=%d\n", arr[2], arr[3]);
    p = &arr[0];
    sum = 0;
    for (i = 0; i <= 5; i++) {
        sum = sum + *p;
        /* The last step leaves p one past the end, where it is not read. The sum is
           0+1+100+200+16+25 = 342. */
        p = p + 1;
    }
    printf("sum by walking: %d\n", sum);
    for (i = 1; i <= 4; i++)
        big[i - 1] = i * 1000000000000LL;
    w = &big[0];
    /* Two int64 elements on is big[2], holding 3000000000000. */
    w = w + 2;
    printf("big[3] via w: %lld\n", (long long)*w);
    l1 = 1;
    l2 = 2;
    swap_via(&l1, &l2);
    printf("swapped: %lld %lld\n", (long long)l1, (long long)l2);
    swap_via(&big[0], &big[3]);
    printf("big: %lld %lld\n", (long long)big[0], (long long)big[3]);
    {
        int32_t** pp;
        int32_t(*pa)[6];
        double d, *pd;
        bool f, *pf;
        x = 1;
        p = &x;
        /* Writing through both levels changes x, since p holds its address. */
        pp = &p;
        **pp = 5;
        printf("x=%d pp^^=%d\n", x, **pp);
        /* pa points to the array as a whole, so it must be dereferenced before indexing. */
        pa = &arr;
        (*pa)[2] = (*pa)[2] + 1;
        printf("arr[2]=%d\n", arr[2]);
        pd = &d;
        *pd = 2.5;
        pf = &f;
        *pf = true;
        printf("d=%g f=%s\n", d, f ? "true" : "false");
        x = 3;
        through(&x);
        printf("through: %d\n", x);
    }
    return 0;
}
