/* Twin of string_params.st. */
#include <stdio.h>
#include <string.h>

/* Shows which string changes a caller sees: append edits the caller's buffer in place, change
   leaves it alone, and shout writes to a separate one. */
static void append(char* s) { strcat(s, "!"); }

static void change(const char* s)
{
    (void)s;
    printf("inside: %s\n", "changed");
}

static char* shout(const char* s, char* out)
{
    sprintf(out, "%s!", s);
    return out;
}

int main(void)
{
    char t[64] = "hi", a[64], b[64], c[64];
    change(t);
    printf("after change: %s\n", t);
    append(t);
    append(t);
    printf("after append: %s\n", t);
    printf("%s? %s\n", shout(t, a), shout(shout("a", b), c));
    for (int i = 1; i <= 3; i++) {
        /* Goes through a because sprintf must not read from the buffer it writes. */
        shout(t, a);
        strcpy(t, a);
    }
    printf("%s %s %s\n", t, strcmp(t, "hi!!!!!") == 0 ? "true" : "false",
           strcmp(shout("x", a), "x!") == 0 ? "true" : "false");
    return 0;
}
