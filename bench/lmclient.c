// SPDX-License-Identifier: MIT
/* libmodbus as a client of the same slave.
 *
 *   lmclient tcp|rtu PORT [-n COUNT | -d SECONDS] [-w WARMUP]
 *   lmclient once PORT
 *
 * tcp: modbus_new_tcp, a loop of modbus_read_registers(10 registers from
 *      slave 1, address 0).
 * rtu: libmodbus 3.1 has no RTU-over-TCP context. For an informative figure
 *      its RTU back end is handed a connected TCP socket (modbus_set_socket);
 *      it then reads and writes that descriptor as it would a serial line.
 * once: connect, one read, print the ten values as "[%d]: %hd", close: the
 *      one-shot counterpart of the tool's -1. */
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "benchloop.h"

static int lm_tx(void* arg)
{
    uint16_t regs[10];
    return modbus_read_registers((modbus_t*)arg, 0, 10, regs) == 10 ? 0 : -1;
}

static int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (struct sockaddr*)&a, sizeof a) != 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: lmclient tcp|rtu|once PORT [-n COUNT | -d SECONDS] [-w WARMUP]\n");
        return 2;
    }
    int port = atoi(argv[2]);
    if (strcmp(argv[1], "once") == 0) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        if (!ctx || modbus_connect(ctx) != 0) {
            fprintf(stderr, "lmclient: %s\n", modbus_strerror(errno));
            return 1;
        }
        modbus_set_slave(ctx, 1);
        uint16_t regs[10];
        int rc = modbus_read_registers(ctx, 0, 10, regs);
        if (rc == 10)
            for (int i = 0; i < 10; i++)
                printf("[%d]: %hd\n", i + 1, (short)regs[i]);
        modbus_close(ctx);
        modbus_free(ctx);
        return rc == 10 ? 0 : 1;
    }
    struct bench_opts o;
    if (bench_parse(argc, argv, 3, &o) != 0) {
        fprintf(stderr, "lmclient: bad options\n");
        return 2;
    }
    modbus_t* ctx;
    if (strcmp(argv[1], "tcp") == 0) {
        ctx = modbus_new_tcp("127.0.0.1", port);
        if (!ctx || modbus_connect(ctx) != 0) {
            fprintf(stderr, "lmclient: %s\n", modbus_strerror(errno));
            return 1;
        }
    } else if (strcmp(argv[1], "rtu") == 0) {
        ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        int fd = connect_loopback(port);
        if (!ctx || fd < 0) {
            fprintf(stderr, "lmclient: cannot connect\n");
            return 1;
        }
        modbus_set_socket(ctx, fd);
    } else {
        fprintf(stderr, "lmclient: unknown mode %s\n", argv[1]);
        return 2;
    }
    modbus_set_slave(ctx, 1);
    int rc = bench_run(lm_tx, ctx, &o);
    close(modbus_get_socket(ctx));
    modbus_free(ctx);
    return rc;
}
