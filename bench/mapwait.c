/* Time from process start to a shown window, on the X display in DISPLAY:
 *   mapwait TITLE PROGRAM [ARGS...]
 * watches the root window for top-level windows being mapped, starts PROGRAM, waits until a
 * top-level whose _NET_WM_NAME (or WM_NAME) is TITLE is mapped, then kills the program and
 * prints "<ms from fork to the map> <peak resident KiB of the program> <its CPU ms>". Exits 1
 * when the program ends or 30 s pass without such a window. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

/* Windows may be gone by the time their name is asked for. */
static int IgnoreErrors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static int HasTitle(Display* display, Window window, const char* title)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    int match = 0;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &value) == Success && value != NULL)
    {
        match = type == utf8 && strlen(title) == count && memcmp(value, title, count) == 0;
        XFree(value);
        if (match)
            return 1;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name != NULL)
    {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: mapwait TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "mapwait: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const int connection = ConnectionNumber(display);
    fcntl(connection, F_SETFD, FD_CLOEXEC);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = NowMs();
    const pid_t child = fork();
    if (child < 0)
    {
        perror("mapwait: fork");
        return 2;
    }
    if (child == 0)
    {
        execvp(argv[2], argv + 2);
        perror("mapwait: exec");
        _exit(127);
    }

    double shown = -1;
    while (shown < 0 && NowMs() - start < 30000)
    {
        while (shown < 0 && XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display) &&
                HasTitle(display, event.xmap.window, title))
                shown = NowMs() - start;
        }
        if (shown >= 0)
            break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child)
        {
            fprintf(stderr, "mapwait: %s ended before showing a window titled \"%s\"\n", argv[2], title);
            return 1;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(connection, &readable);
        struct timeval wait = {0, 20000};
        select(connection + 1, &readable, NULL, NULL, &wait);
    }
    kill(child, SIGKILL);
    int status;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    if (shown < 0)
    {
        fprintf(stderr, "mapwait: no window titled \"%s\" within 30 s\n", title);
        return 1;
    }
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    printf("%.3f %ld %.3f\n", shown, usage.ru_maxrss, cpu);
    return 0;
}
