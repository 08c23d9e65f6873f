/* Modbus/TCP server on libmodbus, as an independent peer for the master
 * emulator and the bench.
 *
 *   modbus_server_peer [--port N] [--answers N]
 *
 * Listens on 127.0.0.1 (port 0: a free one), prints the port on one line of
 * stdout, serves any number of clients in one select loop and ends when stdin
 * closes. With --answers N it answers the first N requests of all clients and
 * then reads requests without answering them (a device that falls silent).
 *
 * Table contents (addresses from 0, 100 of each kind):
 *   coil i = (i % 3 == 0), discrete input i = (i % 2 == 1),
 *   holding registers FFFE 0001 3FC0 0000, then 1000 + i from address 4,
 *   input register i = 2000 + i (hexadecimal).
 */
#include <modbus.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#define TABLE_SIZE 100

static void fill(modbus_mapping_t *map)
{
    static const uint16_t head[] = {0xFFFE, 0x0001, 0x3FC0, 0x0000};
    for (int i = 0; i < TABLE_SIZE; ++i) {
        map->tab_bits[i] = (i % 3 == 0);
        map->tab_input_bits[i] = (i % 2 == 1);
        map->tab_registers[i] = i < 4 ? head[i] : (uint16_t)(0x1000 + i);
        map->tab_input_registers[i] = (uint16_t)(0x2000 + i);
    }
}

int main(int argc, char **argv)
{
    int port = 0;
    long answers = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--port") == 0)
            port = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--answers") == 0)
            answers = atol(argv[i + 1]);
    }

    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t *map = modbus_mapping_new(TABLE_SIZE, TABLE_SIZE, TABLE_SIZE, TABLE_SIZE);
    if (!ctx || !map) {
        fprintf(stderr, "modbus_server_peer: %s\n", modbus_strerror(errno));
        return 1;
    }
    fill(map);
    int server = modbus_tcp_listen(ctx, 16);
    if (server < 0) {
        fprintf(stderr, "modbus_server_peer: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    struct sockaddr_in bound;
    socklen_t length = sizeof bound;
    getsockname(server, (struct sockaddr *)&bound, &length);
    printf("%d\n", ntohs(bound.sin_port));
    fflush(stdout);

    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    FD_SET(STDIN_FILENO, &all);
    int top = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

    for (;;) {
        fd_set ready = all;
        if (select(top + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (FD_ISSET(STDIN_FILENO, &ready)) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
        for (int fd = 0; fd <= top; ++fd) {
            if (fd == STDIN_FILENO || !FD_ISSET(fd, &ready))
                continue;
            if (fd == server) {
                struct sockaddr_in client;
                socklen_t size = sizeof client;
                int s = accept(server, (struct sockaddr *)&client, &size);
                if (s >= 0) {
                    FD_SET(s, &all);
                    if (s > top)
                        top = s;
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                if (answers != 0) {
                    modbus_reply(ctx, query, n, map);
                    if (answers > 0)
                        --answers;
                }
            } else if (n < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }

    close(server);
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
