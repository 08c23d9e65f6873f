/* Runs that end badly: each function is used as the main function. */
void test_raise(void);
void test_probe(int initialised);

int guard_buffer[4] = {1, 2, 3, 4};
int initialised = 0;

void _Initialize_Velmar_DOF_faults(void)
{
    initialised = initialised + 1;
}

int run_null(void)
{
    int* volatile p = 0;
    *p = 1;
    return 0;
}

int run_div(void)
{
    volatile int z = 0;
    return 10 / z;
}

int run_guard(void)
{
    volatile char* p = (volatile char*)guard_buffer;
    p[4096] = 1;
    return 0;
}

int run_raise(void)
{
    test_raise();
    return 1;
}

int run_probe(void)
{
    test_probe(initialised);
    return 0;
}
