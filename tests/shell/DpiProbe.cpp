// Exits with 1 when the process runs DPI-aware, 0 otherwise.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return IsProcessDPIAware() ? 1 : 0;
}
