/* Twin of queens.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Counts the solutions of the n queens puzzle for boards 1 to 8 and then enumerates permutations.
   place fills one row after another, asking safe about each column and adding up the counts of the
   deeper rows. permute works in place on a shared array and counter. */
static bool safe(const int32_t* cols, int32_t row, int32_t col)
{
    for (int32_t r = 0; r <= row - 1; r++) {
        int32_t hi = cols[r] > col ? cols[r] : col;
        int32_t lo = cols[r] < col ? cols[r] : col;
        /* Two queens share a diagonal when their column distance equals their row distance. */
        if (cols[r] == col || hi - lo == row - r)
            return false;
    }
    return true;
}

static int32_t place(int32_t* cols, int32_t row, int32_t n)
{
    int32_t result = 0;
    if (row == n)
        return 1;
    for (int32_t c = 0; c <= n - 1; c++)
        if (safe(cols, row, c)) {
            /* Needs no undo, because safe reads only the rows before the one being filled. */
            cols[row] = c;
            result = result + place(cols, row + 1, n);
        }
    return result;
}

static void permute(int32_t* a, int32_t k, int32_t n, int32_t* count)
{
    if (k == n) {
        *count = *count + 1;
        if (*count <= 6) {
            for (int32_t i = 0; i <= n - 1; i++)
                printf("%d", a[i]);
            printf("\n");
        }
        return;
    }
    for (int32_t i = k; i <= n - 1; i++) {
        int32_t t = a[k];
        a[k] = a[i];
        a[i] = t;
        permute(a, k + 1, n, count);
        /* Swapping back restores the order, which the next i and the second call from main rely
           on. */
        t = a[k];
        a[k] = a[i];
        a[i] = t;
    }
}

int main(void)
{
    int32_t cols[10] = {0}, a[10] = {0}, n, count;
    for (n = 1; n <= 8; n++)
        printf("%d queens: %d\n", n, place(cols, 0, n));
    for (n = 0; n <= 9; n++)
        a[n] = n + 1;
    count = 0;
    permute(a, 0, 4, &count);
    printf("permutations of 4: %d\n", count);
    count = 0;
    permute(a, 0, 7, &count);
    printf("permutations of 7: %d\n", count);
    return 0;
}
