/* A switch dense enough for a jump table in .rodata. */
int table(int k, int x)
{
    switch (k) {
    case 0: return x * 3 + 1;
    case 1: return x ^ 0x55;
    case 2: return x - 17;
    case 3: return x * x;
    case 4: return x / 7;
    case 5: return x << 3;
    case 6: return ~x;
    default: return -1;
    }
}
