/* libmodbus's own TCP server, for bench/modbus_bench: any number of masters,
   modbus_receive / modbus_reply in a select loop over 100 of every object.

     libmodbus_server HOST PORT */
#include <modbus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    modbus_t *ctx = modbus_new_tcp(argv[1], atoi(argv[2]));
    modbus_mapping_t *map = modbus_mapping_new(100, 100, 100, 100);
    int server = modbus_tcp_listen(ctx, 64);
    if (!ctx || !map || server < 0)
        return 1;
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int top = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        /* select overwrites the set it is given, so each pass hands it a copy and only all keeps
           the membership. */
        fd_set ready = all;
        if (select(top + 1, &ready, NULL, NULL, NULL) < 0)
            return 1;
        /* A client accepted in this pass may raise top and extend the loop, but it is absent from
           ready, so its first query waits for the next select. */
        for (int fd = 0; fd <= top; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == server) {
                int client = modbus_tcp_accept(ctx, &server);
                if (client >= 0) {
                    FD_SET(client, &all);
                    if (client > top)
                        top = client;
                }
                continue;
            }
            /* One context serves all masters: pointing it at fd first makes both the receive and
               the reply use this client's connection. */
            modbus_set_socket(ctx, fd);
            int rc = modbus_receive(ctx, query);
            /* A result of 0 is a query to ignore, so the connection stays open without an answer;
               -1 covers errors and a master that has disconnected. */
            if (rc > 0) {
                modbus_reply(ctx, query, rc, map);
            } else if (rc == -1) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}
