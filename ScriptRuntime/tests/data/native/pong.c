/* Alternates with ping until n reaches 0: pong(2) is ping(1) + 10, so 201 + 10 = 211. */
int ping(int n);

int pong(int n)
{
    return n <= 0 ? 200 : ping(n - 1) + 10;
}
