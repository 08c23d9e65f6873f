/* One branch over the shared base_value: 1000 + 1 gives 1001. */
int base_value(void);

int left(void)
{
    return base_value() + 1;
}
