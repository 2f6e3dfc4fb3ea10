/* Whether a window repaints while its program works, on the X display in DISPLAY:
 *   repaintwait WINDOW-ID ROUNDS
 * covers the window with a black window of its own and uncovers it again, ROUNDS times. The X
 * server does not paint the uncovered part of a window without a background of its own, so the
 * window stops being all black only when its program has drawn it again. Prints one line per
 * round, "<time of the uncovering, ms since 1970> <ms from it to the repaint>", with "timeout"
 * for the latter when 2 s pass without a repaint. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double NowMs(clockid_t Clock)
{
    struct timespec now;
    clock_gettime(Clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

static int IsAllBlack(Display* display, Window window, unsigned width, unsigned height)
{
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == NULL)
        return 0;
    int black = 1;
    for (unsigned y = 0; black && y < height; ++y)
        for (unsigned x = 0; black && x < width; ++x)
            black = (XGetPixel(image, (int)x, (int)y) & 0xFFFFFF) == 0;
    XDestroyImage(image);
    return black;
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: repaintwait WINDOW-ID ROUNDS\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const int rounds = atoi(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "repaintwait: cannot open the display\n");
        return 2;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
    {
        fprintf(stderr, "repaintwait: no window %s\n", argv[1]);
        return 2;
    }
    int x, y;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const unsigned width = (unsigned)attributes.width, height = (unsigned)attributes.height;

    XSetWindowAttributes coverAttributes;
    coverAttributes.override_redirect = True;
    coverAttributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    for (int round = 0; round < rounds; ++round)
    {
        const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0,
                                           CopyFromParent, InputOutput, CopyFromParent,
                                           CWOverrideRedirect | CWBackPixel, &coverAttributes);
        XMapRaised(display, cover);
        XSync(display, False);
        while (!IsAllBlack(display, window, width, height))
            usleep(1000);
        XDestroyWindow(display, cover);
        XSync(display, False);
        const double when = NowMs(CLOCK_REALTIME);
        const double uncovered = NowMs(CLOCK_MONOTONIC);
        double repainted = -1;
        while (repainted < 0 && NowMs(CLOCK_MONOTONIC) - uncovered < 2000)
        {
            if (!IsAllBlack(display, window, width, height))
                repainted = NowMs(CLOCK_MONOTONIC) - uncovered;
            else
                usleep(1000);
        }
        if (repainted < 0)
            printf("%.0f timeout\n", when);
        else
            printf("%.0f %.1f\n", when, repainted);
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
