/* A main that never returns. */
int main(void)
{
    for (volatile int i = 0;; ++i) {
    }
    return 0;
}
