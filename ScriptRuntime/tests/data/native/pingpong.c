/* Starts the mutual recursion of ping and pong; ping(3) leaves 212 in result. */
int ping(int n);

int result;

int main(void)
{
    result = ping(3);
    return 0;
}
