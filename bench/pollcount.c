// SPDX-License-Identifier: MIT
/* Reads the tool's polling output from a pipe and counts polls per second.
 *
 *   kelvane -l 0 ... | pollcount SECONDS [SKIP [PACE_MS]]
 *
 * A poll is a header line ("-- Polling slave...") and its value lines. The
 * first SKIP polls (default 200) are a warm-up; the clock starts at the next
 * header and runs SECONDS. Output: "tps RATE n POLLS secs ELAPSED lines
 * LINES_PER_POLL". Closing the pipe then ends the tool (SIGPIPE).
 *
 * Without PACE_MS the counter waits on the pipe, so every poll the tool
 * writes wakes it. With PACE_MS it sleeps that long after each read and
 * takes whatever has gathered, as a reader that drains a pipe at its own pace
 * does; the writer then finds nobody to wake. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pollcount SECONDS [SKIP [PACE_MS]]\n");
        return 2;
    }
    double seconds = atof(argv[1]);
    long skip = argc > 2 ? atol(argv[2]) : 200;
    long pace_ms = argc > 3 ? atol(argv[3]) : 0;
    if (seconds <= 0 || seconds > 600 || skip < 0 || pace_ms < 0 || pace_ms > 100)
        return 2;
    struct timespec pace = {0, pace_ms * 1000000};
    char buf[65536];
    int at_line_start = 1;
    long headers = 0, lines = 0, counted_lines = 0;
    double start = 0, last = 0;
    struct pollfd p = {0, POLLIN, 0};
    /* Bounded: a silent tool ends the count after 5 s, the whole run after
     * SECONDS plus a minute. */
    double give_up = now() + seconds + 60;
    while (now() < give_up) {
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0)
            break;
        double t = now();
        for (ssize_t i = 0; i < n; i++) {
            if (at_line_start && buf[i] == '-') {
                headers++;
                if (headers == skip + 1)
                    start = t;
            }
            at_line_start = buf[i] == '\n';
            if (at_line_start) {
                lines++;
                if (headers > skip)
                    counted_lines++;
            }
        }
        last = t;
        if (headers > skip && t - start >= seconds)
            break;
        if (pace_ms > 0)
            nanosleep(&pace, NULL);
    }
    long polls = headers > skip ? headers - skip - 1 : 0;
    double secs = last - start;
    if (polls <= 0 || secs <= 0) {
        fprintf(stderr, "pollcount: no polls counted (%ld headers, %ld lines)\n", headers, lines);
        return 1;
    }
    printf("tps %.1f n %ld secs %.4f lines %.2f\n", (double)polls / secs, polls, secs,
        (double)counted_lines / (double)(polls + 1));
    return 0;
}
