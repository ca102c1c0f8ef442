// SPDX-License-Identifier: MIT
/* The slave every bench client talks to: libmodbus answering over loopback,
 * one connection at a time.
 *
 *   slave MODE [-p PORT] [-t FILE] [-i IDLE_S] [-L LIFE_S] [-v 1]
 *
 * MODE tcp: MODBUS/TCP (libmodbus TCP back end on the accepted socket).
 * MODE rtu: RTU frames over TCP: libmodbus has no such context, so its RTU
 *           back end is given the accepted TCP socket; it reads and writes the
 *           descriptor with read()/write() and checks the CRC as on a line.
 * MODE echo: no Modbus at all, every byte received is sent back (the
 *           machine's limit for a request/reply over loopback).
 *
 * Port 0 (the default) takes a free port; the port is printed as "PORT n".
 * With -t, the monotonic arrival time of each complete request is kept and
 * appended to FILE, one nanosecond count a line, when the connection ends.
 * With -v, each connection ends with a line on stderr: the requests it
 * carried, their rate from the first to the last, and the slave's own
 * processor time per request over the same span, so that a client's rate can
 * be checked and its figures freed from whatever else the machine runs.
 * The slave ends after IDLE_S seconds without a connection or a request
 * (default 30) and after LIFE_S seconds in all (default 1800). */
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_STAMPS 200000

static int64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t stamps[MAX_STAMPS];

static void save_stamps(const char* file, long n)
{
    if (!file || n == 0)
        return;
    FILE* f = fopen(file, "a");
    if (!f)
        return;
    for (long i = 0; i < n; i++)
        fprintf(f, "%lld\n", (long long)stamps[i]);
    fclose(f);
}

static int verbose = 0;

static double cpu_seconds(void)
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
        (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

/* The processor time is read at the first request and when the connection
 * has ended, never per request, so that reporting costs the slave nothing
 * while it serves. */
static void report_connection(long n, int64_t first, int64_t last, double cpu_first)
{
    if (verbose && n > 1 && last > first)
        fprintf(stderr, "slave: %ld requests, %.1f per second, cpu_us %.2f\n", n,
            (double)(n - 1) * 1e9 / (double)(last - first), (cpu_seconds() - cpu_first) * 1e6 / (double)(n - 1));
}

static void serve_echo(int fd, int idle_s, int64_t life_end)
{
    unsigned char buf[512];
    struct pollfd p = {fd, POLLIN, 0};
    long total = 0;
    int64_t first = 0, last = 0;
    double cpu_first = 0;
    while (now_ns() < life_end) {
        if (poll(&p, 1, idle_s * 1000) <= 0)
            break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        if (verbose) {
            last = now_ns();
            if (total++ == 0) {
                first = last;
                cpu_first = cpu_seconds();
            }
        }
        if (send(fd, buf, (size_t)n, MSG_NOSIGNAL) != n)
            break;
    }
    report_connection(total, first, last, cpu_first);
}

static void serve_modbus(int fd, int rtu, modbus_mapping_t* map, const char* stamp_file, int idle_s, int64_t life_end)
{
    modbus_t* ctx = rtu ? modbus_new_rtu("/dev/null", 115200, 'N', 8, 1) : modbus_new_tcp("127.0.0.1", 0);
    if (!ctx)
        return;
    modbus_set_slave(ctx, 1);
    modbus_set_socket(ctx, fd);
    modbus_set_indication_timeout(ctx, (uint32_t)idle_s, 0);
    uint8_t query[MODBUS_MAX_ADU_LENGTH];
    long n = 0, total = 0;
    int64_t first = 0, last = 0;
    double cpu_first = 0;
    while (now_ns() < life_end) {
        int rc = modbus_receive(ctx, query);
        if (rc < 0)
            break;
        if (rc == 0)
            continue; /* addressed to another slave: ignored, as on a line */
        if (stamp_file || verbose) {
            last = now_ns();
            if (total++ == 0) {
                first = last;
                cpu_first = cpu_seconds();
            }
        }
        if (stamp_file && n < MAX_STAMPS)
            stamps[n++] = last;
        if (modbus_reply(ctx, query, rc, map) < 0)
            break;
    }
    save_stamps(stamp_file, n);
    report_connection(total, first, last, cpu_first);
    /* The descriptor is ours: the RTU back end's close would reset a tty. */
    modbus_free(ctx);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: slave tcp|rtu|echo [-p PORT] [-t FILE] [-i IDLE_S] [-L LIFE_S] [-v 1]\n");
        return 2;
    }
    const char* mode = argv[1];
    int port = 0, idle_s = 30, life_s = 1800;
    const char* stamp_file = NULL;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-p") == 0)
            port = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "-t") == 0)
            stamp_file = argv[i + 1];
        else if (strcmp(argv[i], "-i") == 0)
            idle_s = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "-L") == 0)
            life_s = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "-v") == 0)
            verbose = atoi(argv[i + 1]);
    }
    int echo = strcmp(mode, "echo") == 0;
    int rtu = strcmp(mode, "rtu") == 0;
    if (!echo && !rtu && strcmp(mode, "tcp") != 0) {
        fprintf(stderr, "slave: unknown mode %s\n", mode);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    /* Registers 0..199 hold distinct values, some negative, so a
     * client that prints them formats signed numbers of several widths. */
    modbus_mapping_t* map = modbus_mapping_new(2000, 2000, 200, 200);
    if (!map)
        return 1;
    for (int i = 0; i < 2000; i++) {
        map->tab_bits[i] = (uint8_t)(i % 3 == 0);
        map->tab_input_bits[i] = (uint8_t)(i % 5 < 2);
    }
    for (int i = 0; i < 200; i++) {
        map->tab_registers[i] = (uint16_t)(i % 3 == 0 ? -(i * 37 + 1) : i * 1021);
        map->tab_input_registers[i] = (uint16_t)(i * 7919 + 13);
    }

    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (ls < 0 || bind(ls, (struct sockaddr*)&a, sizeof a) < 0 || listen(ls, 8) < 0) {
        perror("slave: listen");
        return 1;
    }
    socklen_t al = sizeof a;
    getsockname(ls, (struct sockaddr*)&a, &al);
    printf("PORT %d\n", ntohs(a.sin_port));
    fflush(stdout);

    int64_t life_end = now_ns() + (int64_t)life_s * 1000000000;
    struct pollfd p = {ls, POLLIN, 0};
    while (now_ns() < life_end) {
        if (poll(&p, 1, idle_s * 1000) <= 0)
            break;
        int fd = accept(ls, NULL, NULL);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (echo)
            serve_echo(fd, idle_s, life_end);
        else
            serve_modbus(fd, rtu, map, stamp_file, idle_s, life_end);
        close(fd);
    }
    close(ls);
    modbus_mapping_free(map);
    return 0;
}
