/*
 * Writes each check's result to standard output and counts the failures; a failure's line is
 * flushed before the hook runs, so a crash there cannot lose it.
 */
#include "check_report.h"

#include <stdarg.h>
#include <stdio.h>

int failures;
void (*check_failed_hook)(void);

bool check(bool ok, const char *what, const char *expected, ...)
{
    if (ok) {
        printf("  ok    %s\n", what);
        return true;
    }
    ++failures;
    printf("  FAIL  %s: expected ", what);
    va_list args;
    va_start(args, expected);
    vprintf(expected, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
    if (check_failed_hook)
        check_failed_hook();
    return false;
}
