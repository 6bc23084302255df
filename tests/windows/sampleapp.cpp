// Stands in for the Quarv client in the end-to-end run under Wine: a real
// Windows program, so that the installer's links and its start of the
// application meet a real .exe. Each start appends the version it was built
// as (QUARV_SAMPLE_VERSION) to the file that the environment variable
// QUARV_SAMPLE_STARTED names, then the program ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const wchar_t *log = _wgetenv(L"QUARV_SAMPLE_STARTED");
    if (!log)
        return 1;
    FILE *file = _wfopen(log, L"ab");
    if (!file)
        return 2;
    std::fputs(QUARV_SAMPLE_VERSION "\n", file);
    return std::fclose(file) == 0 ? 0 : 3;
}
