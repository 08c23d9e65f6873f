/* Modbus master for the slave emulator's tests and bench, on libmodbus.

     modbus_client [--rtu] HOST PORT JOBFILE

   The job language of modbus_client.py, plus
     raw UNIT 0 HEXPDU       send the PDU as it is, print "ok HEXPDU" of the answer
     loop UNIT ADDR COUNT N [PAUSE_US]   N reads of holding registers: "ok RATE P99_US"
     timed UNIT ADDR COUNT MS            the same for MS milliseconds
   With --rtu the master speaks RTU on a pseudo terminal whose other end a
   thread joins to a TCP connection (RTU over TCP). */
#define _GNU_SOURCE
#include <modbus.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The two ends that relay joins: the pseudo terminal's master side and the TCP socket. open_rtu
   sets both before it starts the thread, which copies them once at its start; without --rtu they
   stay -1. */
static int g_pty = -1;
static int g_sock = -1;

/* Copies bytes both ways without looking at frames, until either side closes or fails; then the
   thread ends and nothing passes any more. */
static void *relay(void *arg)
{
    (void)arg;
    char buf[512];
    struct pollfd fds[2] = {{g_pty, POLLIN, 0}, {g_sock, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            return NULL;
        for (int i = 0; i < 2; ++i) {
            /* A hang-up or error also leads to read, whose result of zero or less ends the thread;
               otherwise poll would return at once again and again. */
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0)
                    return NULL;
                /* With two entries, 1 - i is the opposite side: what came from the terminal (0)
                   goes to the socket (1), and back. */
                if (write(fds[1 - i].fd, buf, (size_t)n) != n)
                    return NULL;
            }
        }
    }
}

/* Connects the socket first, then opens the terminal pair and hands its slave side to libmodbus as
   the serial port. Returns a context that is already connected, or NULL when a checked step fails. */
static modbus_t *open_rtu(const char *host, int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, host, &a.sin_addr);
    g_sock = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(g_sock, (struct sockaddr *)&a, sizeof a) != 0)
        return NULL;
    int one = 1;
    /* Sends small frames at once instead of holding them back to be merged, which would distort
       the measured latencies. */
    setsockopt(g_sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    g_pty = posix_openpt(O_RDWR | O_NOCTTY);
    if (g_pty < 0 || grantpt(g_pty) != 0 || unlockpt(g_pty) != 0)
        return NULL;
    modbus_t *ctx = modbus_new_rtu(ptsname(g_pty), 115200, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0)
        return NULL;
    pthread_t t;
    /* Started last, because relay needs both descriptors set and modbus_connect has by now opened
       and configured the slave side. */
    pthread_create(&t, NULL, relay, NULL);
    pthread_detach(t);
    return ctx;
}

static int exception_of(int err)
{
    /* libmodbus reports a Modbus exception as MODBUS_ENOBASE plus its code, so MODBUS_ENOBASE + 2
       gives 2. Codes 1 to 11 are exceptions; the library's own errors, such as a bad CRC, start at
       12 and give -1, as do system errors. */
    return err > MODBUS_ENOBASE && err < MODBUS_ENOBASE + 12 ? err - MODBUS_ENOBASE : -1;
}

/* Reads errno, so it must follow the failed libmodbus call directly, before another call can
   change it. */
static void fail(void)
{
    int e = exception_of(errno);
    if (e > 0)
        printf("exc %d\n", e);
    else
        printf("err %s\n", modbus_strerror(errno));
}

static double now_s(void)
{
    /* The monotonic clock is not moved by changes of the system time, so differences are true
       durations. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int compare(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    /* Compares instead of subtracting: a difference such as 0.0003 s would become 0 as an int. */
    return x < y ? -1 : x > y;
}

/* Runs one job line and prints one answer line for it, whatever the outcome. An operation with the
   wrong number of values falls through to "err unknown op". */
static void run(modbus_t *ctx, char *line)
{
    char op[16];
    int unit = 0, addr = 0, pos = 0;
    /* %n stores where the third field ended, so the values are read from there; it does not count
       in the result, hence 3. Operations that use no address still need a number in its place. */
    if (sscanf(line, "%15s %d %d%n", op, &unit, &addr, &pos) < 3) {
        printf("err parse\n");
        return;
    }
    long args[300];
    int n = 0;
    char *p = line + pos;
    char hex[600] = "";
    if (strcmp(op, "raw") == 0) {
        sscanf(p, "%599s", hex);
    } else {
        char *end;
        /* strtol leaves end at p when no number follows, which ends the list at the line end or at
           the first other text. */
        for (long v = strtol(p, &end, 10); end != p && n < 300; v = strtol(p, &end, 10)) {
            args[n++] = v;
            p = end;
        }
    }
    modbus_set_slave(ctx, unit);
    /* Large enough for the library's limits of 2000 bits or 125 registers per read; regs also
       holds the 300 values a line can give. */
    uint8_t bits[2000];
    uint16_t regs[300];
    int rc;
    if ((strcmp(op, "rc") == 0 || strcmp(op, "rd") == 0) && n == 1) {
        rc = op[1] == 'c' ? modbus_read_bits(ctx, addr, (int)args[0], bits)
                          : modbus_read_input_bits(ctx, addr, (int)args[0], bits);
        if (rc < 0)
            return fail();
        printf("ok");
        for (int i = 0; i < rc; ++i)
            printf(" %d", bits[i]);
        printf("\n");
    } else if ((strcmp(op, "rh") == 0 || strcmp(op, "ri") == 0) && n == 1) {
        rc = op[1] == 'h' ? modbus_read_registers(ctx, addr, (int)args[0], regs)
                          : modbus_read_input_registers(ctx, addr, (int)args[0], regs);
        if (rc < 0)
            return fail();
        printf("ok");
        for (int i = 0; i < rc; ++i)
            printf(" %d", regs[i]);
        printf("\n");
    } else if (strcmp(op, "wc") == 0 && n == 1) {
        if (modbus_write_bit(ctx, addr, (int)args[0]) < 0)
            return fail();
        /* Prints the coil's value as it travels in the request: 65280 for on, 0 for off. */
        printf("ok %d %d\n", addr, args[0] ? 0xFF00 : 0);
    } else if (strcmp(op, "wr") == 0 && n == 1) {
        if (modbus_write_register(ctx, addr, (uint16_t)args[0]) < 0)
            return fail();
        printf("ok %d %ld\n", addr, args[0]);
    } else if (strcmp(op, "wcs") == 0) {
        for (int i = 0; i < n; ++i)
            bits[i] = (uint8_t)args[i];
        if (modbus_write_bits(ctx, addr, n, bits) < 0)
            return fail();
        printf("ok %d %d\n", addr, n);
    } else if (strcmp(op, "wrs") == 0) {
        for (int i = 0; i < n; ++i)
            regs[i] = (uint16_t)args[i];
        if (modbus_write_registers(ctx, addr, n, regs) < 0)
            return fail();
        printf("ok %d %d\n", addr, n);
    } else if (strcmp(op, "sid") == 0) {
        uint8_t dest[MODBUS_MAX_PDU_LENGTH];
        if (modbus_report_slave_id(ctx, sizeof dest, dest) < 0)
            return fail();
        printf("ok\n");
    } else if (strcmp(op, "raw") == 0) {
        uint8_t req[300];
        int len = 0;
        /* A raw request starts with the unit byte, and the library adds the TCP header or the CRC.
           Unit 1 with 0300000001 becomes 01 03 00 00 00 01; an odd last digit is dropped. */
        req[len++] = (uint8_t)unit;
        for (size_t i = 0; hex[i] && hex[i + 1] && len < 300; i += 2) {
            unsigned b;
            sscanf(hex + i, "%2x", &b);
            req[len++] = (uint8_t)b;
        }
        uint8_t rsp[MODBUS_MAX_ADU_LENGTH];
        if (modbus_send_raw_request(ctx, req, len) < 0)
            return fail();
        rc = modbus_receive_confirmation(ctx, rsp);
        if (rc < 0)
            return fail();
        int off = modbus_get_header_length(ctx);
        /* The PDU after the unit byte, without a CRC. */
        int end = rc - (off == 1 ? 2 : 0);
        /* The high bit of the function code marks an exception, and the next byte is its code.
           Over TCP the header takes 7 bytes, so a 9-byte answer with 83 02 at its end prints "exc
           2". */
        if (end > off && (rsp[off] & 0x80) && end >= off + 2) {
            printf("exc %d\n", rsp[off + 1]);
            return;
        }
        printf("ok ");
        for (int i = off; i < end; ++i)
            printf("%02x", rsp[i]);
        printf("\n");
    } else if ((strcmp(op, "loop") == 0 || strcmp(op, "timed") == 0) && n >= 2) {
        int timed = op[0] == 't';
        int count = (int)args[0];
        /* A timed run is ended by its deadline and this count is only a ceiling; a loop run is
           ended by its count, with a deadline too far off to matter. */
        long reps = timed ? 100000000L : args[1];
        long pause = n > 2 ? args[2] : 0;
        size_t cap = timed ? 1u << 16 : (size_t)reps;
        double *lat = malloc(sizeof(double) * cap);
        double start = now_s();
        double end = start + (timed ? args[1] / 1000.0 : 1e30);
        long done = 0;
        for (long i = 0; i < reps && now_s() < end; ++i) {
            double t = now_s();
            if (modbus_read_registers(ctx, addr, count, regs) < 0) {
                free(lat);
                return fail();
            }
            /* Only a timed run can get here, starting with 65536 slots and doubling; a loop run
               has a slot for each read from the start. */
            if ((size_t)done == cap) {
                cap *= 2;
                lat = realloc(lat, sizeof(double) * cap);
            }
            /* The latency is taken before the pause and leaves it out, while the rate printed at
               the end includes the pauses. */
            lat[done++] = now_s() - t;
            if (pause > 0)
                usleep((useconds_t)pause);
        }
        double elapsed = now_s() - start;
        qsort(lat, (size_t)done, sizeof(double), compare);
        /* Index of the 99th percentile in the sorted latencies: 200 reads give 198 - 1 = 197, and
           a single read gives 0. */
        long at = done * 99 / 100 > 0 ? done * 99 / 100 - 1 : 0;
        printf("ok %d %d\n", (int)(done / elapsed), done > 0 ? (int)(lat[at] * 1e6) : 0);
        free(lat);
    } else {
        printf("err unknown op\n");
    }
}

int main(int argc, char **argv)
{
    /* Also serves as the shift of the arguments: with --rtu, HOST is argv[2] instead of argv[1]. */
    int rtu = argc > 1 && strcmp(argv[1], "--rtu") == 0;
    if (argc - rtu != 4) {
        fprintf(stderr, "usage: modbus_client [--rtu] HOST PORT JOBFILE\n");
        return 2;
    }
    const char *host = argv[1 + rtu];
    int port = atoi(argv[2 + rtu]);
    modbus_t *ctx = rtu ? open_rtu(host, port) : modbus_new_tcp(host, port);
    /* open_rtu returns a connected context, so only plain TCP connects here. */
    if (!ctx || (!rtu && modbus_connect(ctx) != 0)) {
        printf("err connect\n");
        return 1;
    }
    modbus_set_response_timeout(ctx, 3, 0);
    FILE *f = fopen(argv[3 + rtu], "r");
    if (!f)
        return 1;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == 0)
            continue;
        run(ctx, line);
        /* Output to a pipe is buffered in blocks; flushing lets the reader see each answer as soon
           as its job is done. */
        fflush(stdout);
    }
    fclose(f);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
