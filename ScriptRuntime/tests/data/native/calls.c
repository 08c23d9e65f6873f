/* Runtime calls, string literals and a data section. */
long long __divdi3(long long a, long long b);
void writeln_internal(int count, _Bool newline, ...);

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

/* Kind codes: 12 string, 7 int32, 0 bool, 2 float64. */
void greet(int n)
{
    writeln_internal(4, 1, 12, greeting, 7, n, 0, n > 1, 2, 0.5);
    writeln_internal(1, 0, 12, "no line end");
}

int main(void)
{
    counter = 7;
    return 0;
}
