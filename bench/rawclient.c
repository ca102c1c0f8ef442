// SPDX-License-Identifier: MIT
/* The least a client can do per transaction: one blocking send of a prebuilt
 * request and recv until the whole reply is in. Against the libmodbus slave it
 * is the ceiling any master can reach on that slave; against the echo server
 * it is the machine's own limit for a loopback round trip.
 *
 *   rawclient tcp|rtu|echo PORT [-n COUNT | -d SECONDS] [-w WARMUP]
 *
 * tcp: read 10 holding registers from slave 1 at address 0 over MODBUS/TCP
 *      (29-byte reply); rtu: the same as an RTU frame (25-byte reply);
 * echo: 12 bytes out, the same 12 back. */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include "benchloop.h"

struct raw {
    int fd;
    int mbap; /* the transaction identifier is counted up as a real master would */
    uint16_t tid;
    uint8_t req[16];
    int req_len;
    int reply_len;
};

static int raw_tx(void* arg)
{
    struct raw* r = arg;
    if (r->mbap) {
        r->tid++;
        r->req[0] = (uint8_t)(r->tid >> 8);
        r->req[1] = (uint8_t)r->tid;
    }
    if (send(r->fd, r->req, (size_t)r->req_len, MSG_NOSIGNAL) != r->req_len)
        return -1;
    uint8_t buf[300];
    int got = 0;
    while (got < r->reply_len) {
        ssize_t n = recv(r->fd, buf + got, sizeof buf - (size_t)got, 0);
        if (n <= 0)
            return -1;
        got += (int)n;
    }
    if (r->mbap && (buf[0] != r->req[0] || buf[1] != r->req[1]))
        return -1;
    return 0;
}

int main(int argc, char** argv)
{
    struct bench_opts o;
    if (argc < 3 || bench_parse(argc, argv, 3, &o) != 0) {
        fprintf(stderr, "usage: rawclient tcp|rtu|echo PORT [-n COUNT | -d SECONDS] [-w WARMUP]\n");
        return 2;
    }
    static const uint8_t tcp_req[12] = {0, 0, 0, 0, 0, 6, 1, 3, 0, 0, 0, 10};
    static const uint8_t rtu_req[8] = {1, 3, 0, 0, 0, 10, 0xC5, 0xCD};
    struct raw r;
    memset(&r, 0, sizeof r);
    if (strcmp(argv[1], "tcp") == 0) {
        r.mbap = 1;
        memcpy(r.req, tcp_req, 12);
        r.req_len = 12;
        r.reply_len = 9 + 20;
    } else if (strcmp(argv[1], "rtu") == 0) {
        memcpy(r.req, rtu_req, 8);
        r.req_len = 8;
        r.reply_len = 5 + 20;
    } else if (strcmp(argv[1], "echo") == 0) {
        memcpy(r.req, tcp_req, 12);
        r.req_len = 12;
        r.reply_len = 12;
    } else {
        fprintf(stderr, "rawclient: unknown mode %s\n", argv[1]);
        return 2;
    }
    r.fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)atoi(argv[2]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    if (r.fd < 0 || connect(r.fd, (struct sockaddr*)&a, sizeof a) != 0) {
        perror("rawclient: connect");
        return 1;
    }
    setsockopt(r.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    /* A receive time-out, so that a silent peer cannot hold the loop. */
    struct timeval tv = {2, 0};
    setsockopt(r.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int rc = bench_run(raw_tx, &r, &o);
    close(r.fd);
    return rc;
}
