// SPDX-License-Identifier: MIT
/* Timing loop shared by every bench client, so that each one is measured the
 * same way: a warm-up, then either a fixed number of transactions (for the
 * instruction, system call and allocation counts, which take the difference
 * between two run lengths) or a fixed duration (for the rates).
 *
 * Usage of every client: CLIENT MODE PORT [-n COUNT | -d SECONDS] [-w WARMUP]
 * Output, one line on stdout: "tps RATE n COUNT secs ELAPSED cpu_us US", US
 * being the client's own processor time (user and system) per transaction. */
#ifndef BENCH_BENCHLOOP_H
#define BENCH_BENCHLOOP_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

struct bench_opts {
    long count;     /* > 0: exactly this many timed transactions */
    double seconds; /* otherwise: run this long */
    long warmup;
};

static inline double bench_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static inline double bench_cpu(void)
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
        (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

/* Parses the options after MODE and PORT; returns 0, or -1 on a bad option. */
static inline int bench_parse(int argc, char** argv, int first, struct bench_opts* o)
{
    o->count = 0;
    o->seconds = 2.0;
    o->warmup = 200;
    for (int i = first; i < argc; i++) {
        if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            o->count = atol(argv[++i]);
        } else if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            o->seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "-w") == 0 && i + 1 < argc) {
            o->warmup = atol(argv[++i]);
        } else {
            return -1;
        }
    }
    if (o->seconds <= 0 || o->seconds > 600 || o->count < 0 || o->warmup < 0)
        return -1;
    return 0;
}

/* Runs tx(arg) as the options say. tx returns 0 on success; the first failure
 * ends the run with status 1. In duration mode the clock is read once per
 * transaction (a vDSO call, a few tens of nanoseconds against tens of
 * microseconds of round trip); in count mode not at all inside the loop. */
static inline int bench_run(int (*tx)(void*), void* arg, const struct bench_opts* o)
{
    for (long i = 0; i < o->warmup; i++) {
        if (tx(arg) != 0) {
            fprintf(stderr, "transaction failed during warm-up (%ld)\n", i);
            return 1;
        }
    }
    long n = 0;
    double cpu_start = bench_cpu();
    double start = bench_now();
    double end = start;
    if (o->count > 0) {
        for (; n < o->count; n++) {
            if (tx(arg) != 0) {
                fprintf(stderr, "transaction %ld failed\n", n);
                return 1;
            }
        }
        end = bench_now();
    } else {
        double stop = start + o->seconds;
        /* Bounded in count as well: no loopback round trip is under 100 ns. */
        long limit = (long)(o->seconds * 1e7);
        while (n < limit) {
            if (tx(arg) != 0) {
                fprintf(stderr, "transaction %ld failed\n", n);
                return 1;
            }
            n++;
            end = bench_now();
            if (end >= stop)
                break;
        }
    }
    double cpu = bench_cpu() - cpu_start;
    double secs = end - start;
    printf("tps %.1f n %ld secs %.4f cpu_us %.2f\n", secs > 0 ? (double)n / secs : 0.0, n, secs,
        n > 0 ? cpu * 1e6 / (double)n : 0.0);
    fflush(stdout);
    return 0;
}

#endif
