/* Joins both branches of the diamond: 1001 + 1002 gives 2003. */
int left(void);
int right(void);

int sum(void)
{
    return left() + right();
}
