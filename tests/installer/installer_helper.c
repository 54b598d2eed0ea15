/* What the installer's tests need a Windows program for, built by them with MinGW-w64:

     installer_helper.exe hold MODULE READY STOP   loads MODULE as a host does, makes the file
                                                   READY, and keeps MODULE loaded until the
                                                   file STOP appears (two minutes at most)
     installer_helper.exe run COMMAND-LINE         starts COMMAND-LINE as deployment tools do
                                                   (CreateProcess, then waits for it) and exits
                                                   with its exit code
*/
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static int hold (const wchar_t* module, const wchar_t* ready, const wchar_t* stop)
{
    HMODULE library = LoadLibraryW (module);

    if (library == NULL)
    {
        fwprintf (stderr, L"cannot load %ls: error %lu\n", module, GetLastError());
        return 1;
    }

    HANDLE file = CreateFileW (ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);

    if (file != INVALID_HANDLE_VALUE)
        CloseHandle (file);

    for (int i = 0; i < 1200 && GetFileAttributesW (stop) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep (100);

    FreeLibrary (library);
    return 0;
}

static int run (const wchar_t* commandLine)
{
    /* CreateProcess may write into the command line it is given. */
    wchar_t* line = _wcsdup (commandLine);
    STARTUPINFOW startup = { sizeof startup };
    PROCESS_INFORMATION process;

    if (line == NULL || ! CreateProcessW (NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    {
        fwprintf (stderr, L"cannot start %ls: error %lu\n", commandLine, GetLastError());
        return 255;
    }

    DWORD code = 255;
    WaitForSingleObject (process.hProcess, INFINITE);
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    free (line);
    return (int) code;
}

int wmain (int argc, wchar_t** argv)
{
    if (argc == 5 && wcscmp (argv[1], L"hold") == 0)
        return hold (argv[2], argv[3], argv[4]);

    if (argc == 3 && wcscmp (argv[1], L"run") == 0)
        return run (argv[2]);

    fwprintf (stderr, L"usage: installer_helper.exe hold MODULE READY STOP | run COMMAND-LINE\n");
    return 1;
}
