/* A Windows program that starts COM on its main thread as the toolkit does before the installer's
 * own code runs (OleInitialize, a single-threaded apartment) and returns: what becoming a program
 * with a user interface thread costs under Wine, before any toolkit code. */
#include <ole2.h>

int main(void)
{
    if (FAILED(OleInitialize(NULL)))
        return 1;
    OleUninitialize();
    return 0;
}
