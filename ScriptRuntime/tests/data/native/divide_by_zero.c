/* A main that divides by zero. */
int main(void)
{
    volatile int z = 0;
    return 10 / z;
}
