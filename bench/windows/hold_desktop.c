/* Holds Wine's desktop while the bench runs. Wine ends its desktop process one second after the
 * last program that uses the desktop has ended, and the next program that starts COM or makes a
 * window waits until it has started again (hundreds of milliseconds); on Windows the desktop is
 * always there. This program uses the desktop and sleeps until it is ended. */
#include <windows.h>

int main(void)
{
    /* Asking for the desktop window makes the process one of the desktop's users. */
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
