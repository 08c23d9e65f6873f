/* native_codegen_bench's driver of the text kernels on another processor (run
 * under qemu user mode): the script's functions beside their C twins, which
 * are compiled with a c_ prefix.
 *   driver compare R N   per kernel: "name statements C_ns script_ns agree"
 *                        (best of R runs, process CPU time)
 *   driver rss N         textconcat(N), then "rss <peak kB>" */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

typedef int64_t (*kernel_fn)(int32_t);

int64_t textconcat(int32_t);
int64_t textassign(int32_t);
int64_t textcompare(int32_t);
int64_t textlength(int32_t);
int64_t c_textconcat(int32_t);
int64_t c_textassign(int32_t);
int64_t c_textcompare(int32_t);
int64_t c_textlength(int32_t);

static double cpu_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static double best(kernel_fn f, int32_t n, int runs, int64_t* result)
{
    double fastest = 1e300;
    for (int r = 0; r < runs; ++r) {
        const double start = cpu_ns();
        *result = f(n);
        const double spent = cpu_ns() - start;
        if (spent < fastest)
            fastest = spent;
    }
    return fastest;
}

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "rss") == 0) {
        const int64_t sum = textconcat((int32_t)atoi(argv[2]));
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        printf("rss %ld %lld\n", usage.ru_maxrss, (long long)sum);
        return 0;
    }
    if (argc != 4 || strcmp(argv[1], "compare") != 0)
        return 2;
    const int runs = atoi(argv[2]);
    const int32_t n = (int32_t)atoi(argv[3]);
    const struct
    {
        const char* name;
        kernel_fn script;
        kernel_fn c;
        int32_t statements;
    } kernels[] = {
        {"textconcat", textconcat, c_textconcat, n},
        {"textassign", textassign, c_textassign, n},
        {"textcompare", textcompare, c_textcompare, 4 * n},
        {"textlength", textlength, c_textlength, 4 * n},
    };
    for (size_t k = 0; k < sizeof kernels / sizeof kernels[0]; ++k) {
        int64_t c = 0, script = 0;
        const double cNs = best(kernels[k].c, kernels[k].statements, runs, &c);
        const double scriptNs = best(kernels[k].script, kernels[k].statements, runs, &script);
        printf("%s %d %.0f %.0f %d\n", kernels[k].name, kernels[k].statements, cNs, scriptNs, c == script);
    }
    return 0;
}
