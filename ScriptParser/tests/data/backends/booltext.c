/* Twin of booltext.st. */
#include <stdio.h>

/* Prints truth values first as the digits 1 and 0, then as words. */
int main(void)
{
    int b = 1, f = 0, i = 3;
    printf("b=%d\n", b);
    printf("%d is f\n", f);
    printf("compared: %d %d\n", i > 2, i > 5);
    printf("written: %s %s %s\n", b ? "true" : "false", f ? "true" : "false", i > 2 ? "true" : "false");
    return 0;
}
