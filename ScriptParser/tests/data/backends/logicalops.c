/* Twin of logicalops.st. */
#include <stdio.h>

/* Contrasts logical operators, where any nonzero value counts as true, with bitwise operators on
   the same integers. */
static const char* word(int v) { return v ? "true" : "false"; }

int main(void)
{
    int a = 6, z = 0, u = 9;
    printf("%s %s %s %s\n", word(a && z), word(a || z), word(a && 3), word(z || z));
    printf("%s %s\n", word(a && u), word(!(a && z)));
    /* The results are 2, 15 and 3. */
    printf("%d %d %d\n", a & 3, a | u, a ^ 5);
    if (a && u)
        printf("both set\n");
    return 0;
}
