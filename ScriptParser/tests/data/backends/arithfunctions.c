/* Twin of arithfunctions.st: each function in its values' common type. */
#include <stdint.h>
#include <stdio.h>

/* Prints sums, products and a three-way choice over mixed integer widths and a double, so
   promotion and narrowing become visible. */
int main(void)
{
    int16_t x16 = 30000;
    uint8_t u8 = 200;
    int32_t i = 7;
    int8_t s8 = -3;
    double d = 0.5;
    /* The sum is 60200 in int and becomes -5336 in int16_t. */
    printf("add int16 30000 30000 uint8 200 = %d\n", (int16_t)(x16 + x16 + u8));
    printf("add int32 7 int8 -3 = %d mul = %d\n", i + s8, i * s8);
    printf("mul int16 30000 int32 7 uint8 200 = %d\n", x16 * i * u8);
    printf("add with float64 0.5 = %g\n", i + d + u8);
    for (uint8_t k = 0; k <= 2; ++k) {
        int32_t v = k == 0 ? x16 : k == 1 ? i : s8;
        printf("mux %u = %d\n", k, v);
    }
    return 0;
}
