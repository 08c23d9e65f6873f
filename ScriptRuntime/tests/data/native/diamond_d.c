/* Shared bottom of the diamond, reached through both left and right. */
int base_value(void)
{
    return 1000;
}
