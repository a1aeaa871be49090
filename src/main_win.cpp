/*
 * Windows GUI entry point: runs the host, then always returns 0.
 */
#include <windows.h>

#include "host/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    tessaro::host::run();
    return 0;
}
