/* The checks of the C test programs: one line per check, a count of failures. */
#ifndef TARN_CHECK_REPORT_H
#define TARN_CHECK_REPORT_H

#include <stdbool.h>

/* Failed checks so far. */
extern int failures;
/* Called after each failed check's line, when set. */
extern void (*check_failed_hook)(void);

/* Prints "ok" and what, or "FAIL", what and the printf-formatted expectation;
 * returns ok. */
bool check(bool ok, const char *what, const char *expected, ...);

#endif
