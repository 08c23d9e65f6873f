/* Runtime calls, string literals and a data section. */
long long __divdi3(long long a, long long b);

long long counter = 5;
const char greeting[] = "Hello, loader";

long long divide(long long a, long long b)
{
    return __divdi3(a, b) + counter;
}

const char* text(int which)
{
    return which ? greeting : "literal";
}

int main(void)
{
    counter = 7;
    return 0;
}
