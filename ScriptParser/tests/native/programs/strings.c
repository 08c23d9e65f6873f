/* Twin of strings.st: texts in fixed buffers, numbers formatted as the
   runtime formats them (bools as 1 and 0 inside texts). */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Assigns, joins, compares and formats texts in fixed buffers, printing each result. main's own
   buffers hold 256 bytes, and strcpy, strcat and sprintf check no size, so the texts must stay
   short. greeting alone returns shared storage, while repeat writes to a buffer its caller
   supplies. */
static char result_buf[256];

/* The result lasts only until the next call; a caller that needs it longer must copy it. */
static const char* greeting(const char* name, int32_t n)
{
    snprintf(result_buf, sizeof result_buf, "Hello, %s #%d", name, n);
    return result_buf;
}

static const char* repeat(const char* piece, int32_t count, char* out)
{
    /* strcat searches for a terminator, so the uninitialised buffer needs one first. With count 0
       this leaves the empty text. */
    out[0] = 0;
    for (int32_t i = 1; i <= count; i++)
        strcat(out, piece);
    return out;
}

static const char* tf(bool b) { return b ? "true" : "false"; }

int main(void)
{
    char s[256], t[256], u[256], v[256], e[256] = "";
    char r1[256], r2[256];
    int32_t i;
    int64_t n;
    uint8_t w;
    bool f;

    strcpy(u, "initial");
    strcpy(v, "initial");
    printf("empty: [%s]\n", e);
    strcpy(s, "abc");
    printf("s=%s\n", s);
    /* Copies the characters, so overwriting s below leaves t as abc. */
    strcpy(t, s);
    strcpy(s, "a much longer text than before");
    printf("s=%s t=%s\n", s, t);
    strcpy(s, "x");
    printf("shorter: %s\n", s);
    printf("u=%s v=%s\n", u, v);
    strcpy(u, "changed");
    printf("u=%s v=%s\n", u, v);
    strcat(u, " again");
    printf("u=%s\n", u);
    i = -42;
    n = 9000000000LL;
    w = 200;
    f = true;
    sprintf(s, "i=%d", i);
    printf("%s\n", s);
    /* Writes at the current terminator, which appends without passing s as its own source. */
    sprintf(s + strlen(s), " n=%lld w=%u", (long long)n, w);
    printf("%s\n", s);
    sprintf(s, "flag %d", f ? 1 : 0);
    printf("%s\n", s);
    sprintf(s, "%d", i);
    printf("from int: %s\n", s);
    sprintf(s, "%lld", (long long)n);
    printf("from int64: %s\n", s);
    strcpy(s, "abc");
    strcpy(t, "abc");
    printf("abc = abc: %s, <>: %s\n", tf(strcmp(s, t) == 0), tf(strcmp(s, t) != 0));
    printf("abc = literal: %s, abc <> abd: %s\n", tf(strcmp(s, "abc") == 0), tf(strcmp(s, "abd") != 0));
    printf("abc = ab: %s, empty = empty: %s\n", tf(strcmp(s, "ab") == 0), tf(strcmp(e, "") == 0));
    s[0] = 0;
    for (i = 1; i <= 12; i++) {
        sprintf(s + strlen(s), "%d", i);
        /* No comma follows the last number: 15 digits and 11 commas make a length of 26. */
        if (i < 12)
            strcat(s, ",");
    }
    printf("%s\n", s);
    printf("len=%zu\n", strlen(s));
    printf("%s\n", greeting("world", 7));
    strcpy(t, greeting("again", 8));
    printf("%s\n", t);
    /* Both results are read by one printf, so each call needs its own buffer. */
    printf("%s|%s|\n", repeat("ab", 5, r1), repeat("z", 0, r2));
    printf("same: %s %s\n", tf(strcmp("x", "x") == 0), tf(strcmp(s, t) == 0));
    return 0;
}
