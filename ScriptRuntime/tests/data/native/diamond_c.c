/* The other branch over the same base_value: 1000 + 2 gives 1002. */
int base_value(void);

int right(void)
{
    return base_value() + 2;
}
