/*
 * IEC 60870-5-104 peer in C for the rates the Python station cannot reach,
 * written from the standard's frame layout (see iec104_station.py for the
 * APCI and ASDU layouts; both peers share their stream and log formats).
 *
 * Controlled station:
 *   iec104_twin station --port 0 [--log FILE] [--originator 0|1] [--ca-size 1|2]
 *       [--ioa-size 1|2|3] [--ca N] [--k 12] [--w 8] [--t1 15] [--once]
 *       --stream type=13,ioa=1,objects=1,sq=0,rate=10000,count=200000 ...
 *   prints "listening 127.0.0.1:<port>"; streams start at STARTDT act, every
 *   element carries its stream's element counter as its value; rate 0 sends
 *   as fast as the k window allows. Answers STARTDT, STOPDT, TESTFR, C_IC_NA
 *   and C_CS_NA (activation confirmation, and termination for C_IC_NA).
 *
 * Controlling station loop:
 *   iec104_twin master --port P [--host 127.0.0.1] [--log FILE] [sizes as above]
 *       [--w 8] [--t1 15] [--t2 10] [--gi] [--until-term] [--count N] [--seconds S]
 *   sends STARTDT act (and C_IC_NA with --gi), stops after N spontaneous
 *   ASDUs, S seconds, the interrogation's termination (--until-term) or the
 *   station's close, acknowledges every w I frames,
 *   checks N(S) and the stream counters, and prints one JSON summary line:
 *   asdus, elements, seconds (first to last I frame), rate, gaps, errors,
 *   s_frames, max_between_s, types (count per type id).
 *
 * Log: one JSON object per APDU and event, with "t" (seconds since the epoch)
 * and "event" ("tx", "rx", "connected", "closed", "error"); tx and rx carry
 * "hex"; I frames also "ns" and "nr", stream ASDUs "first" (their first
 * element's counter).
 */

#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Sequence numbers are 15 bits wide, so they run from 0 to 32767 and wrap. The ring of send times
   has the same size, so one slot exists for each number. */
#define MOD 32768
#define MAX_STREAMS 8
#define MAX_KEYS 64

/* Field widths in octets. Nothing on the wire announces them, so both ends must be started with
   the same sizes or every offset after the cause is read wrongly. */
static int cot_size = 2, ca_size = 2, ioa_size = 3, common_address = 1;
static int k_window = 12, w_window = 8;
static double t1_s = 15, t2_s = 10;
static FILE* log_file;

static double wall_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Timers and stream pacing use this clock, because a step of the wall clock would otherwise fire
   t1 or shift the send schedule. The log and the time tags use wall time. */
static double mono_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Writes one JSON line per APDU. The longest APDU link_read accepts is 257 octets, or 514 hex
   digits, which fits the buffer. A negative first leaves that key out. */
static void log_apdu(const char* event, const uint8_t* apdu, int len, long first)
{
    if (!log_file)
        return;
    static const char digits[] = "0123456789abcdef";
    char hex[600];
    int n = 0;
    for (int i = 0; i < len && n < (int)sizeof hex - 2; ++i) {
        hex[n++] = digits[apdu[i] >> 4];
        hex[n++] = digits[apdu[i] & 15];
    }
    hex[n] = 0;
    fprintf(log_file, "{\"t\": %.6f, \"event\": \"%s\", \"hex\": \"%s\"", wall_now(), event, hex);
    /* The low bits of the first control octet tell the format: bit 0 clear is I, 01 is S, 11 is U.
       The number sits above bit 0, low octet first: 0x58 0x02 gives 0x0258 >> 1 = 300. */
    if (len >= 6 && (apdu[2] & 1) == 0)
        fprintf(log_file, ", \"frame\": \"I\", \"ns\": %d, \"nr\": %d", (apdu[2] | apdu[3] << 8) >> 1,
                (apdu[4] | apdu[5] << 8) >> 1);
    else if (len >= 6 && (apdu[2] & 3) == 1)
        fprintf(log_file, ", \"frame\": \"S\", \"nr\": %d", (apdu[4] | apdu[5] << 8) >> 1);
    else if (len >= 6)
        fprintf(log_file, ", \"frame\": \"U\"");
    if (first >= 0)
        fprintf(log_file, ", \"first\": %ld", first);
    fputs("}\n", log_file);
}

static void log_event(const char* event, const char* reason)
{
    if (log_file)
        fprintf(log_file, "{\"t\": %.6f, \"event\": \"%s\", \"reason\": \"%s\"}\n", wall_now(), event, reason);
}

/* ---- elements */

static int element_size(int type, int* timed)
{
    *timed = type >= 30 && type <= 40;
    /* Octets of one element without its address and time tag; the multi-octet sizes include one
       trailing octet after the value. 0 marks a type the master cannot decode, and master_asdu
       then skips the ASDU's elements. */
    switch (type) {
    case 1: case 3: case 30: case 31: return 1;
    case 5: case 32: return 2;
    case 9: case 11: case 34: case 35: return 3;
    case 7: case 13: case 15: case 33: case 36: case 37: return 5;
    default: return 0;
    }
}

/* Low octet first, and higher bits that do not fit are dropped: 300 in two octets becomes 2C 01. */
static void put_le(uint8_t* p, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get_le(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

/* The element's value, reduced the way its type carries a counter. */
static long reduce(int type, long counter)
{
    /* The master compares this with what decode_element returns, so the two must narrow and
       sign-extend alike. Counter 130 becomes 2 for type 5, and 40000 becomes -25536 for type 9. */
    switch (type) {
    case 1: case 30: return counter & 1;
    case 3: case 31: return counter & 3;
    case 5: case 32: return counter & 0x7F;
    case 9: case 11: case 34: case 35: return (int16_t)(uint16_t)counter;
    case 7: case 33: return (uint32_t)counter;
    case 15: case 37: return (int32_t)(uint32_t)counter;
    default: return counter; /* float */
    }
}

/* Writes exactly element_size octets. The last octet of the multi-octet types stays zero, so no
   quality flag is set. */
static void encode_element(uint8_t* p, int type, long counter)
{
    float f;
    switch (type) {
    case 1: case 30: case 3: case 31: p[0] = (uint8_t)reduce(type, counter); break;
    case 5: case 32: p[0] = (uint8_t)reduce(type, counter); p[1] = 0; break;
    case 9: case 11: case 34: case 35: put_le(p, (uint16_t)counter, 2); p[2] = 0; break;
    case 13: case 36: f = (float)counter; memcpy(p, &f, 4); /* little-endian host */ p[4] = 0; break;
    default: put_le(p, (uint32_t)counter, 4); p[4] = 0; break;
    }
}

/* The inverse of encode_element up to the narrowing in reduce. The int16_t and int32_t casts
   restore the sign that get_le, being unsigned, loses. */
static long decode_element(const uint8_t* p, int type)
{
    float f;
    switch (type) {
    case 1: case 30: return p[0] & 1;
    case 3: case 31: return p[0] & 3;
    case 5: case 32: return p[0] & 0x7F;
    case 9: case 11: case 34: case 35: return (int16_t)get_le(p, 2);
    case 13: case 36: memcpy(&f, p, 4); return (long)f;
    case 7: case 33: return get_le(p, 4);
    default: return (int32_t)get_le(p, 4);
    }
}

/* Seven-octet time tag in local time. The first two octets hold milliseconds within the minute, so
   seconds are folded in: 12.345 s is stored as 12345. */
static int put_cp56(uint8_t* p)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm lt;
    localtime_r(&ts.tv_sec, &lt);
    put_le(p, (uint32_t)(lt.tm_sec * 1000 + ts.tv_nsec / 1000000), 2);
    p[2] = (uint8_t)lt.tm_min;
    p[3] = (uint8_t)lt.tm_hour;
    /* Day of month in the low five bits, weekday in the top three with Monday 1 to Sunday 7, while
       tm_wday counts Sunday as 0. Wednesday the 15th gives 3 << 5 | 15 = 0x6F. */
    p[4] = (uint8_t)(lt.tm_mday | ((lt.tm_wday == 0 ? 7 : lt.tm_wday) << 5));
    p[5] = (uint8_t)(lt.tm_mon + 1);
    p[6] = (uint8_t)(lt.tm_year % 100);
    return 7;
}

/* Returns the header's length, where the caller goes on with the first object address: 2 + 2 + 2 =
   6 octets with the default sizes. The count has only seven bits, since the top bit of its octet
   is the sq flag. */
static int put_header(uint8_t* p, int type, int sq, int count, int cause)
{
    int n = 0;
    p[n++] = (uint8_t)type;
    p[n++] = (uint8_t)((sq ? 0x80 : 0) | (count & 0x7F));
    p[n++] = (uint8_t)cause;
    if (cot_size == 2)
        p[n++] = 0;
    put_le(p + n, (uint32_t)common_address, ca_size);
    return n + ca_size;
}

/* ---- link */

struct link {
    int fd;
    uint8_t in[65536];
    int in_len;
    /* vs is the next N(S) to send and vr the next one expected. acked_vr is the last N(R) we sent,
       peer_ack the last one received. vs - peer_ack, modulo MOD, equals unacked_count. */
    int vs, vr, acked_vr, peer_ack;
    double unacked[MOD]; /* ring of send times of our unacknowledged I frames */
    /* Head is the oldest unacknowledged frame, the one t1 is measured against. acknowledge moves
       it forward and send_i appends behind the last. */
    int unacked_head, unacked_count;
    double received_since;
    int started;
    int closed, peer_closed;
    long s_frames, since_s, max_between_s;
};

/* The station reuses one static link for each connection, so everything left from the previous one
   must be cleared. received_since needs -1, because 0 would read as a time and start t2. */
static void link_init(struct link* l, int fd)
{
    memset(l, 0, sizeof *l);
    l->fd = fd;
    l->received_since = -1;
    int one = 1;
    /* Without this, small frames could be held back to be merged, which would distort the pacing
       and delay acknowledgements. */
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/* May be called again on a closed link. The guard keeps the first reason in the log and avoids
   closing a descriptor number that may have been reused since. */
static void link_close(struct link* l, const char* reason)
{
    if (l->closed)
        return;
    log_event("closed", reason);
    close(l->fd);
    l->closed = 1;
}

/* Loops because send may take only part of the data. On failure it closes the link, so callers can
   ignore the result and let their loops see l->closed. */
static int send_all(struct link* l, const uint8_t* p, int n)
{
    while (n > 0) {
        /* MSG_NOSIGNAL turns a write to a vanished peer into an error return; the default SIGPIPE
           would end the process. */
        ssize_t r = send(l->fd, p, (size_t)n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd pf = {l->fd, POLLOUT, 0};
            poll(&pf, 1, 1000);
            continue;
        }
        if (r <= 0) {
            link_close(l, "send failed");
            return -1;
        }
        p += r;
        n -= (int)r;
    }
    return 0;
}

static void send_u(struct link* l, uint8_t function)
{
    uint8_t a[6] = {0x68, 4, function, 0, 0, 0};
    log_apdu("tx", a, 6, -1);
    send_all(l, a, 6);
}

/* Acknowledges everything received so far, which clears both the w count and the t2 timer. */
static void send_s(struct link* l)
{
    /* N(R) is shifted left by one across two octets: vr 200 becomes 0x0190, sent as 90 01. */
    uint8_t a[6] = {0x68, 4, 1, 0, (uint8_t)(l->vr << 1), (uint8_t)(l->vr >> 7)};
    l->acked_vr = l->vr;
    l->received_since = -1;
    l->s_frames++;
    l->since_s = 0;
    log_apdu("tx", a, 6, -1);
    send_all(l, a, 6);
}

static void send_i(struct link* l, const uint8_t* asdu, int len, long first)
{
    uint8_t a[256];
    a[0] = 0x68;
    a[1] = (uint8_t)(len + 4);
    a[2] = (uint8_t)(l->vs << 1);
    a[3] = (uint8_t)(l->vs >> 7);
    a[4] = (uint8_t)(l->vr << 1);
    a[5] = (uint8_t)(l->vr >> 7);
    memcpy(a + 6, asdu, (size_t)len);
    l->vs = (l->vs + 1) % MOD;
    l->acked_vr = l->vr;
    l->received_since = -1;
    l->unacked[(l->unacked_head + l->unacked_count) % MOD] = mono_now();
    l->unacked_count++;
    log_apdu("tx", a, len + 6, first);
    send_all(l, a, len + 6);
}

/* Drops the frames the peer confirms from the ring. An N(R) equal to the last one confirms nothing
   and is fine. */
static int acknowledge(struct link* l, int nr)
{
    /* The distance is taken modulo MOD to survive the wrap: from 32766 to 2 is 4 frames. An N(R)
       that goes backwards turns into a huge distance and fails the next check. */
    int done = (nr - l->peer_ack + MOD) % MOD;
    if (done > l->unacked_count) {
        log_event("error", "N(R) acknowledges unsent frames");
        link_close(l, "bad N(R)");
        return -1;
    }
    l->unacked_head = (l->unacked_head + done) % MOD;
    l->unacked_count -= done;
    l->peer_ack = nr;
    return 0;
}

/* Reads what is there; calls on_apdu for every whole APDU. */
static void link_read(struct link* l, void (*on_apdu)(struct link*, const uint8_t*, int, void*), void* ctx)
{
    /* There is always room here, since what stays in the buffer between calls is less than one
       whole APDU. */
    ssize_t r = recv(l->fd, l->in + l->in_len, sizeof l->in - (size_t)l->in_len, 0);
    if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        l->peer_closed = 1;
        link_close(l, "peer closed");
        return;
    }
    if (r < 0)
        return;
    l->in_len += (int)r;
    int at = 0;
    /* A handler may close the link in the middle of the buffer, so closed is tested before each
       APDU. Two octets are needed to see the start octet and the length. */
    while (!l->closed && l->in_len - at >= 2) {
        if (l->in[at] != 0x68 || l->in[at + 1] < 4) {
            log_event("error", "bad start or length");
            link_close(l, "framing");
            return;
        }
        /* The length octet does not count itself or the start octet. */
        int total = l->in[at + 1] + 2;
        if (l->in_len - at < total)
            break;
        log_apdu("rx", l->in + at, total, -1);
        on_apdu(l, l->in + at, total, ctx);
        at += total;
    }
    /* The incomplete tail moves to the front, so the next recv appends the rest of that APDU to
       it. */
    memmove(l->in, l->in + at, (size_t)(l->in_len - at));
    l->in_len -= at;
}

/* Checks and counts an I frame's N(S)/N(R); -1 when the link is broken. */
static int take_i(struct link* l, const uint8_t* a, char* error, size_t error_size)
{
    /* Both numbers are 15 bits above a format bit. N(S) must be exactly the expected one: a
       repeated or skipped frame ends the connection. */
    int ns = (a[2] | a[3] << 8) >> 1;
    int nr = (a[4] | a[5] << 8) >> 1;
    if (ns != l->vr) {
        snprintf(error, error_size, "N(S) %d, expected %d", ns, l->vr);
        log_event("error", error);
        link_close(l, "sequence");
        return -1;
    }
    l->vr = (l->vr + 1) % MOD;
    /* Only the first frame after an acknowledgement sets the time. Updating it on each frame would
       let steady traffic push t2 back forever. */
    if (l->received_since < 0)
        l->received_since = mono_now();
    l->since_s++;
    if (l->since_s > l->max_between_s)
        l->max_between_s = l->since_s;
    return acknowledge(l, nr);
}

/* ---- station */

struct stream {
    int type, ioa, objects, sq;
    /* ASDUs per second, not elements; 0 means unpaced. */
    double rate;
    /* count limits the ASDUs of one connection, with 0 for no limit. sent counts ASDUs while
       counter counts elements, so with objects=4 they stand at 10 and 40. */
    long count, sent, counter;
    double started;
};

struct station {
    struct stream streams[MAX_STREAMS];
    int stream_count;
    char error[128];
};

/* Sets the defaults first, then lets each key=value item override one. It works on a copy because
   strtok writes into its input. Unknown keys and items without '=' are ignored. */
static void parse_stream(struct stream* s, const char* spec)
{
    memset(s, 0, sizeof *s);
    s->type = 13;
    s->ioa = 1;
    s->objects = 1;
    s->rate = 100;
    s->started = -1;
    char buf[256];
    snprintf(buf, sizeof buf, "%s", spec);
    for (char* item = strtok(buf, ", "); item; item = strtok(NULL, ", ")) {
        char* eq = strchr(item, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char* v = eq + 1;
        if (!strcmp(item, "type")) s->type = atoi(v);
        else if (!strcmp(item, "ioa")) s->ioa = atoi(v);
        else if (!strcmp(item, "objects")) s->objects = atoi(v);
        else if (!strcmp(item, "sq")) s->sq = atoi(v);
        else if (!strcmp(item, "rate")) s->rate = atof(v);
        else if (!strcmp(item, "count")) s->count = atol(v);
    }
}

/* With sq set, one address precedes all elements and one time tag follows them; otherwise each
   element has its own address and tag. master_asdu walks the same layout. Two type 36 objects
   without sq take 6 + 2 * (3 + 5 + 7) = 36 octets at default sizes. */
static int build_stream_asdu(struct stream* s, uint8_t* p)
{
    int timed;
    int size = element_size(s->type, &timed);
    int n = put_header(p, s->type, s->sq, s->objects, 3);
    if (s->sq) {
        put_le(p + n, (uint32_t)s->ioa, ioa_size);
        n += ioa_size;
    }
    for (int i = 0; i < s->objects; ++i) {
        if (!s->sq) {
            put_le(p + n, (uint32_t)(s->ioa + i), ioa_size);
            n += ioa_size;
        }
        encode_element(p + n, s->type, s->counter++);
        n += size;
        if (timed && !s->sq)
            n += put_cp56(p + n);
    }
    if (timed && s->sq)
        n += put_cp56(p + n);
    s->sent++;
    return n;
}

/* Handles one APDU from the controlling side. Commands are answered by sending the request's own
   ASDU back with another cause, so type, address and qualifier match what was asked. */
static void station_apdu(struct link* l, const uint8_t* a, int len, void* ctx)
{
    struct station* st = ctx;
    if ((a[2] & 1) == 0) {
        if (take_i(l, a, st->error, sizeof st->error) < 0)
            return;
        const uint8_t* asdu = a + 6;
        int asdu_len = len - 6;
        if (asdu_len >= 3) {
            uint8_t reply[256];
            memcpy(reply, asdu, (size_t)asdu_len);
            int type = asdu[0];
            int known = type == 100 || type == 103 || (type >= 45 && type <= 51) || type == 101;
            /* Cause 7 is activation confirmation; 44 is unknown type identification, with 0x40 as
               the negative bit. */
            reply[2] = known ? 7 : (44 | 0x40);
            send_i(l, reply, asdu_len, -1);
            if (type == 100) {
                /* Interrogation gets its termination right after the confirmation, with no data in
                   between. This is what the master's --until-term waits for. */
                reply[2] = 10;
                send_i(l, reply, asdu_len, -1);
            }
        }
        /* A reply above has already acknowledged the frame, leaving a difference of 0, so this
           acts only when ASDUs too short to answer pile up. */
        if ((l->vr - l->acked_vr + MOD) % MOD >= w_window)
            send_s(l);
    } else if ((a[2] & 3) == 1) {
        acknowledge(l, (a[4] | a[5] << 8) >> 1);
    } else if (a[2] == 0x07) {
        send_u(l, 0x0B);
        /* Only sets the flag; run_station starts the streams on its next pass, after the
           confirmation has gone out. */
        l->started = 1;
    } else if (a[2] == 0x13) {
        l->started = 0;
        send_u(l, 0x23);
    } else if (a[2] == 0x43) {
        send_u(l, 0x83);
    }
}

static int listen_on(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&a, sizeof a) < 0 || listen(fd, 4) < 0) {
        perror("listen");
        exit(1);
    }
    /* With port 0 the system picks a free one, so the real number must be read back. The flush
       lets a parent process reading a pipe see the line at once. */
    socklen_t size = sizeof a;
    getsockname(fd, (struct sockaddr*)&a, &size);
    printf("listening 127.0.0.1:%d\n", ntohs(a.sin_port));
    fflush(stdout);
    return fd;
}

static int run_station(int port, int once, struct station* st)
{
    int server = listen_on(port);
    /* Static because the input buffer and the ring of send times together take over 300 KB, a lot
       for a stack. */
    static struct link l;
    for (;;) {
        int fd = accept(server, NULL, NULL);
        if (fd < 0)
            continue;
        link_init(&l, fd);
        log_event("connected", "");
        for (int i = 0; i < st->stream_count; ++i) {
            /* Each connection starts its counters at 0 and its schedule anew. */
            st->streams[i].sent = st->streams[i].counter = 0;
            st->streams[i].started = -1;
        }
        while (!l.closed) {
            double now = mono_now();
            double wait = 0.05;
            /* one ASDU per due stream in turn, so the streams interleave */
            for (int progressed = l.started; progressed && !l.closed;) {
                progressed = 0;
                /* No input is read inside this loop, so unacked_count only grows. That is what
                   ends it for a stream with rate 0 and no count, which is always due. */
                for (int i = 0; i < st->stream_count && !l.closed && l.unacked_count < k_window; ++i) {
                    struct stream* s = &st->streams[i];
                    if (s->started < 0)
                        s->started = now;
                    if (s->count && s->sent >= s->count)
                        continue;
                    /* Due times are computed from the stream's start, not from the last send, so
                       delays do not add up and late ASDUs are caught up. At rate 100 with 5 sent,
                       the next is due 0.05 s after the start. */
                    double due = s->rate > 0 ? s->started + s->sent / s->rate : now;
                    if (due > now) {
                        if (due - now < wait)
                            wait = due - now;
                        continue;
                    }
                    uint8_t asdu[256];
                    /* Taken before building, which advances the counter past every element in the
                       ASDU. */
                    long first = s->counter;
                    int n = build_stream_asdu(s, asdu);
                    send_i(&l, asdu, n, first);
                    progressed = 1;
                }
            }
            if (l.unacked_count && now - l.unacked[l.unacked_head] > t1_s) {
                log_event("error", "t1: I frame not acknowledged");
                link_close(&l, "t1");
                break;
            }
            if (l.received_since >= 0 && now - l.received_since >= t2_s)
                send_s(&l);
            /* With the window full, only an acknowledgement can let a stream go on, and poll wakes
               for that. A shorter wait for a due time would be spent for nothing. */
            if (l.unacked_count >= k_window)
                wait = 0.05;
            struct pollfd pf = {l.fd, POLLIN, 0};
            int timeout_ms = (int)(wait * 1000);
            /* a sub-millisecond wait spins through poll(0) to keep the rate */
            if (poll(&pf, 1, timeout_ms) > 0)
                link_read(&l, station_apdu, st);
            else if (log_file && timeout_ms > 0)
                fflush(log_file);
        }
        if (log_file)
            fflush(log_file);
        if (once)
            return 0;
    }
}

/* ---- controlling station */

struct key_state {
    /* A stream is recognised by type, sq and first object address, so streams meant to be checked
       separately must differ in one of these. */
    int type, sq, ioa;
    long next;
};

struct master {
    struct key_state keys[MAX_KEYS];
    int key_count;
    long asdus, elements, gaps, types[256];
    double first_at, last_at;
    char error[256];
    int errors;
    int gi, until_term, terminated;
};

/* Finds the counter for a stream or adds one with next at -1, meaning that any first value is
   accepted. Once the table is full it returns NULL, and further streams are counted but not
   checked. */
static long* expected_for(struct master* m, int type, int sq, int ioa)
{
    for (int i = 0; i < m->key_count; ++i)
        if (m->keys[i].type == type && m->keys[i].sq == sq && m->keys[i].ioa == ioa)
            return &m->keys[i].next;
    if (m->key_count == MAX_KEYS)
        return NULL;
    struct key_state* k = &m->keys[m->key_count++];
    k->type = type;
    k->sq = sq;
    k->ioa = ioa;
    k->next = -1;
    return &k->next;
}

static void master_asdu(struct master* m, const uint8_t* asdu, int len)
{
    int head = 2 + cot_size + ca_size;
    if (len < head)
        return;
    /* The mask removes the test and negative bits, so a negative termination still counts as cause
       10. */
    int type = asdu[0], sq = asdu[1] >> 7, count = asdu[1] & 0x7F, cause = asdu[2] & 0x3F;
    /* Counted before the filters below, so types also covers confirmations and unsupported types,
       while asdus and elements cover only spontaneous data of known types. */
    m->types[type]++;
    if (type == 100 && cause == 10)
        m->terminated = 1;
    if (cause != 3)
        return; /* only spontaneous data carries stream counters */
    int timed;
    int size = element_size(type, &timed);
    if (!size)
        return;
    int at = head;
    int first_ioa = (int)get_le(asdu + at, ioa_size);
    long* next = expected_for(m, type, sq, first_ioa);
    double now = mono_now();
    if (m->asdus == 0)
        m->first_at = now;
    m->last_at = now;
    m->asdus++;
    if (sq)
        at += ioa_size;
    for (int i = 0; i < count && at < len; ++i) {
        if (!sq)
            at += ioa_size;
        long v = decode_element(asdu + at, type);
        if (next) {
            /* next keeps the full count and only the comparison is narrowed. For type 1 with next
               at 6 the value 0 matches and next becomes 7; a received 1 is a gap and next goes on
               from 2. */
            if (*next >= 0 && v != reduce(type, *next)) {
                m->gaps++;
                if (!m->error[0])
                    snprintf(m->error, sizeof m->error, "type %d ioa %d: value %ld, expected %ld", type,
                             first_ioa, v, reduce(type, *next));
            }
            /* after a gap, go on from the value received */
            *next = (*next >= 0 && v == reduce(type, *next) ? *next : v) + 1;
        }
        /* With sq the time tag stands once after the last element, so it is not stepped over here. */
        at += size + (timed && !sq ? 7 : 0);
        m->elements++;
    }
}

static void master_apdu(struct link* l, const uint8_t* a, int len, void* ctx)
{
    struct master* m = ctx;
    if ((a[2] & 1) == 0) {
        if (take_i(l, a, m->error, sizeof m->error) < 0) {
            m->errors++;
            return;
        }
        master_asdu(m, a + 6, len - 6);
        if ((l->vr - l->acked_vr + MOD) % MOD >= w_window)
            send_s(l);
    } else if ((a[2] & 3) == 1) {
        acknowledge(l, (a[4] | a[5] << 8) >> 1);
    } else if (a[2] == 0x0B) {
        l->started = 1;
        if (m->gi) {
            uint8_t asdu[32];
            int n = put_header(asdu, 100, 0, 1, 6);
            put_le(asdu + n, 0, ioa_size);
            n += ioa_size;
            asdu[n++] = 20;
            send_i(l, asdu, n, -1);
        }
    } else if (a[2] == 0x43) {
        send_u(l, 0x83);
    } else if (a[2] != 0x83 && a[2] != 0x23) {
        snprintf(m->error, sizeof m->error, "unknown U function 0x%02X", a[2]);
        log_event("error", m->error);
        m->errors++;
    }
}

static int run_master(const char* host, int port, long want, double seconds, struct master* m)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, host, &a.sin_addr);
    if (connect(fd, (struct sockaddr*)&a, sizeof a) < 0) {
        perror("connect");
        return 1;
    }
    static struct link l;
    link_init(&l, fd);
    log_event("connected", "");
    send_u(&l, 0x07);
    double start = mono_now();
    while (!l.closed) {
        double now = mono_now();
        /* Tested between reads, and one read may deliver many APDUs, so asdus can end above the
           wanted number. */
        if ((want && m->asdus >= want) || (m->until_term && m->terminated))
            break;
        if (seconds > 0 && now - start >= seconds)
            break;
        if (l.unacked_count && now - l.unacked[l.unacked_head] > t1_s) {
            snprintf(m->error, sizeof m->error, "t1: I frame not acknowledged");
            log_event("error", m->error);
            m->errors++;
            link_close(&l, "t1");
            break;
        }
        if (l.received_since >= 0 && now - l.received_since >= t2_s)
            send_s(&l);
        struct pollfd pf = {l.fd, POLLIN, 0};
        /* The 10 ms limit keeps the time and timer checks above running when the station is
           silent. */
        if (poll(&pf, 1, 10) > 0)
            link_read(&l, master_apdu, m);
        else if (log_file)
            fflush(log_file); /* idle: let a reader see the log so far */
    }
    int by_peer = l.peer_closed;
    if (!l.closed) {
        /* Acknowledges the last frames before closing, since fewer than w may still be open. */
        if (l.vr != l.acked_vr)
            send_s(&l);
        link_close(&l, "done");
    }
    /* Runs from the first to the last counted ASDU. N of them span N - 1 intervals, hence the
       asdus - 1 in the rate: 201 ASDUs over 2 s make 100 per second. */
    double span = m->last_at - m->first_at;
    printf("{\"asdus\": %ld, \"elements\": %ld, \"seconds\": %.6f, \"rate\": %.1f, \"gaps\": %ld, "
           "\"errors\": %d, \"error\": \"%s\", \"closed_by_peer\": %s, \"s_frames\": %ld, "
           "\"max_between_s\": %ld, \"types\": {",
           m->asdus, m->elements, span, span > 0 ? (m->asdus - 1) / span : 0.0, m->gaps, m->errors, m->error,
           by_peer ? "true" : "false", l.s_frames, l.max_between_s);
    int comma = 0;
    for (int t = 0; t < 256; ++t)
        if (m->types[t]) {
            printf("%s\"%d\": %ld", comma ? ", " : "", t, m->types[t]);
            comma = 1;
        }
    printf("}}\n");
    /* Gaps and protocol errors do not change the exit status; a caller has to read them from the
       summary. */
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2 || (strcmp(argv[1], "station") && strcmp(argv[1], "master"))) {
        fprintf(stderr, "usage: %s station|master [options]\n", argv[0]);
        return 2;
    }
    int station = !strcmp(argv[1], "station");
    int port = station ? 0 : 2404, once = 0;
    const char* host = "127.0.0.1";
    long want = 0;
    double seconds = 0;
    static struct station st;
    static struct master m;
    for (int i = 2; i < argc; ++i) {
        const char* o = argv[i];
        /* A value missing at the end of the line reads as an empty string, which atoi and atof
           turn into 0. The flags without a value must be handled before ++i skips their successor. */
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (!strcmp(o, "--once")) { once = 1; continue; }
        if (!strcmp(o, "--gi")) { m.gi = 1; continue; }
        if (!strcmp(o, "--until-term")) { m.until_term = 1; continue; }
        ++i;
        if (!strcmp(o, "--port")) port = atoi(v);
        else if (!strcmp(o, "--host")) host = v;
        else if (!strcmp(o, "--log")) {
            /* Appends, so runs can share a log. The large buffer spares a write per APDU at high
               rates; the loops flush it when idle. */
            log_file = fopen(v, "a");
            if (log_file)
                setvbuf(log_file, NULL, _IOFBF, 1 << 20);
        }
        else if (!strcmp(o, "--originator")) cot_size = atoi(v) ? 2 : 1;
        else if (!strcmp(o, "--ca-size")) ca_size = atoi(v);
        else if (!strcmp(o, "--ioa-size")) ioa_size = atoi(v);
        else if (!strcmp(o, "--ca")) common_address = atoi(v);
        else if (!strcmp(o, "--k")) k_window = atoi(v);
        else if (!strcmp(o, "--w")) w_window = atoi(v);
        else if (!strcmp(o, "--t1")) t1_s = atof(v);
        else if (!strcmp(o, "--t2")) t2_s = atof(v);
        else if (!strcmp(o, "--count")) want = atol(v);
        else if (!strcmp(o, "--seconds")) seconds = atof(v);
        else if (!strcmp(o, "--stream") && st.stream_count < MAX_STREAMS)
            parse_stream(&st.streams[st.stream_count++], v);
        else {
            /* Also reached by a --stream beyond MAX_STREAMS. */
            fprintf(stderr, "unknown option %s\n", o);
            return 2;
        }
    }
    /* k must stay below MOD: with MOD frames open, an N(R) confirming all of them would equal the
       previous one and look like none. */
    if (ca_size < 1 || ca_size > 2 || ioa_size < 1 || ioa_size > 3 || k_window < 1 || k_window > MOD - 1
        || w_window < 1) {
        fprintf(stderr, "bad size or window option\n");
        return 2;
    }
    int rc = station ? run_station(port, once, &st) : run_master(host, port, want, seconds, &m);
    if (log_file)
        fclose(log_file);
    return rc;
}
