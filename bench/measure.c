/* Runs one program and prints what it cost:
 *   measure PROGRAM [ARGS...]
 * prints "<wall ms> <peak resident KiB> <exit code> <CPU ms>" on standard output. Wall time runs
 * from just before fork to wait4's return; the peak resident size is wait4's ru_maxrss, and the
 * CPU time its user plus system time, both covering the program and the children it waited for.
 * A program killed by a signal reports 128 + the signal number. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: measure PROGRAM [ARGS...]\n");
        return 2;
    }
    const double start = NowMs();
    const pid_t child = fork();
    if (child < 0)
    {
        perror("measure: fork");
        return 2;
    }
    if (child == 0)
    {
        execvp(argv[1], argv + 1);
        perror("measure: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0)
    {
        perror("measure: wait4");
        return 2;
    }
    const double elapsed = NowMs() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    printf("%.3f %ld %d %.3f\n", elapsed, usage.ru_maxrss, code, cpu);
    return 0;
}
