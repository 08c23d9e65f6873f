/* Library that calls pong, which calls back. */
int pong(int n);

int ping(int n)
{
    return n <= 0 ? 100 : pong(n - 1) + 1;
}
