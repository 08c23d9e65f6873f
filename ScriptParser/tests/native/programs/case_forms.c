/* Twin of case_forms.st. */
#include <stdint.h>
#include <stdio.h>

/* Exercises switch selection through printed labels and running totals. main feeds name() a range
   that reaches past its labels on both sides, then switches on narrow and 64-bit values, and ends
   with loops that mix branching with continue and break. The totals depend on which branches ran,
   so a wrong selection changes the output. */
static void name(int32_t n)
{
    printf("%d: ", n);
    switch (n) {
    case 0: printf("zero\n"); break;
    case 1: case 3: case 5: case 7: case 9: printf("odd\n"); break;
    case 2: case 4: case 6: case 8: printf("even\n"); break;
    case -1: case -2: printf("negative\n"); break;
    case 100: printf("hun"); printf("dred\n"); break;
    default: printf("other\n"); break;
    }
}

int main(void)
{
    int32_t i, hits;
    uint8_t b;
    int8_t c;
    int64_t l;

    for (i = -3; i <= 11; i++)
        name(i);
    name(100);
    hits = 0;
    for (i = 0; i <= 9; i++) {
        /* With no default, the other values leave hits alone, so the total is 1 + 10 = 11. */
        switch (i) {
        case 2: hits = hits + 1; break;
        case 4: hits = hits + 10; break;
        }
    }
    printf("hits=%d\n", hits);
    b = 200;
    /* b must be read as unsigned: the same byte taken as int8_t is -56 and would reach default. */
    switch (b) {
    case 0xFF: printf("255\n"); break;
    case 200: printf("uint8 200 matched\n"); break;
    default: printf("uint8 no match\n"); break;
    }
    c = -100;
    switch (c) {
    case 100: printf("int8 100\n"); break;
    case -100: printf("int8 -100 matched\n"); break;
    }
    l = 5000000000LL;
    /* Needs a 64-bit comparison, since the low 32 bits of 5000000000 are only 705032704. */
    switch (l) {
    case 5000000000LL: printf("int64 5e9 matched\n"); break;
    case 5: printf("int64 5\n"); break;
    }
    hits = 0;
    i = 0;
    while (i < 100) {
        /* Stepping before the tests keeps continue from looping forever on a multiple of 5. */
        i = i + 1;
        if (i % 5 == 0)
            continue;
        /* Stops at 23 before adding it, so hits is 253 - 50 = 203. */
        if (i % 5 == 3 && i > 20)
            break;
        hits = hits + i;
    }
    printf("while with case: i=%d hits=%d\n", i, hits);
    for (i = 0; i <= 5; i++) {
        if (i % 2 == 0) {
            if (i == 0)
                printf("a");
            else if (i == 2)
                printf("b");
            else
                printf("c");
        } else {
            printf("-");
        }
    }
    printf("\n");
    hits = 0;
    for (i = 0; i <= 19; i++) {
        /* Mixing operations makes the order of cases matter: 0 to 15 bring hits to 601, then 16 to
           19 add 1000 each, giving 4601. */
        switch (i) {
        case 0: hits = hits + 1; break;
        case 1: hits = hits + 3; break;
        case 2: hits = hits * 2; break;
        case 3: hits = hits - 5; break;
        case 4: hits = hits + 7; break;
        case 5: hits = hits * 3; break;
        case 6: hits = hits - 11; break;
        case 7: hits = hits + 13; break;
        case 8: hits = hits * 5; break;
        case 9: hits = hits - 17; break;
        case 10: hits = hits + 19; break;
        case 11: hits = hits * 7; break;
        case 12: hits = hits - 23; break;
        case 13: hits = hits + 29; break;
        case 14: hits = hits / 2; break;
        case 15: hits = hits + 31; break;
        default: hits = hits + 1000; break;
        }
    }
    printf("dense: %d\n", hits);
    return 0;
}
