/* Twin of literals.st. */
#include <stdio.h>

/* Prints numeric and string literals in several notations; the leading zero makes 017 octal, so it
   prints 15. */
int main(void)
{
    printf("%d %d %lld %s %g %g %g %g\n", 200, -128, 4000000000LL, "true", 2.5, 1e3, 1.5E-2, 3.);
    printf("%d %d %d %d %lld\n", 0xFF, 0xA5, 017, 1000000, 0x7FFFFFFFFFFFFFFFLL);
    printf("%s %s %s\n", "ABC", "xYz", "ab");
    printf("%d %lld %lld\n", 0xFF + 1, -2147483648LL, 9223372036854775807LL);
    return 0;
}
