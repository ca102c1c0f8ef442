// SPDX-License-Identifier: MIT
/* Median wall time of two commands run alternately, A B A B ...
 *
 *   walltime ROUNDS :: COMMAND-A ARGS... :: COMMAND-B ARGS...
 *
 * Each run is fork, exec with stdout on /dev/null, wait; the time is taken
 * around the whole of it. Output: "A MEDIAN_MS B MEDIAN_MS fails N". */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_ROUNDS 2000

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

static int cmp(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double run(char** argv, int* failed)
{
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++*failed;
    return now_ms() - t0;
}

int main(int argc, char** argv)
{
    if (argc < 5 || strcmp(argv[2], "::") != 0) {
        fprintf(stderr, "usage: walltime ROUNDS :: COMMAND-A ARGS... :: COMMAND-B ARGS...\n");
        return 2;
    }
    int rounds = atoi(argv[1]);
    if (rounds < 1 || rounds > MAX_ROUNDS)
        return 2;
    char** a = argv + 3;
    char** b = NULL;
    for (int i = 3; i < argc; i++)
        if (strcmp(argv[i], "::") == 0) {
            argv[i] = NULL;
            b = argv + i + 1;
        }
    if (!b || !*b)
        return 2;
    static double ta[MAX_ROUNDS], tb[MAX_ROUNDS];
    int failed = 0;
    for (int r = 0; r < rounds; r++) {
        ta[r] = run(a, &failed);
        tb[r] = run(b, &failed);
    }
    qsort(ta, (size_t)rounds, sizeof ta[0], cmp);
    qsort(tb, (size_t)rounds, sizeof tb[0], cmp);
    printf("A %.3f B %.3f fails %d\n", ta[rounds / 2], tb[rounds / 2], failed);
    return failed ? 1 : 0;
}
