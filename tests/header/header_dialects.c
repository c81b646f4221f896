/* SPDX-License-Identifier: MIT */
/* Compiled as C89, C99, C11 and C++11 with every warning an error: the
 * public header must be clean in each. With INCLUDE_ONLY nothing of it is
 * used, which must not warn either (unused inline functions). Otherwise the
 * program checks the result texts and the version macros. */
#include <stdio.h>
#include <string.h>

#include "rovuzozivoze.h"

#ifdef INCLUDE_ONLY
int main(void)
{
    return 0;
}
#else
static int expect(int ok, const char *what)
{
    if (!ok) fprintf(stderr, "header check failed: %s\n", what);
    return ok ? 0 : 1;
}

int main(void)
{
    int failures = 0;
    char joined[32];
    const char *bad = ZEPSimResultText(ZEP_SIM_BAD_SELECTOR);
    const char *failed = ZEPSimResultText(ZEP_SIM_FAILED);
    const char *missing = ZEPSimResultText(ZEP_SIM_NO_SERVICE);
    const char *answer = ZEPSimResultText(77);

    failures += expect(ZEP_SIM_BAD_SELECTOR == -1 && ZEP_SIM_FAILED == 2 && ZEP_SIM_NO_SERVICE == 8,
                       "remote request codes");
    failures += expect(ZEP_MULTS_ACCEPTED == 0 && ZEP_MULTS_FAILED == -1, "test-send codes");
    failures += expect(strcmp(bad, failed) != 0 && strcmp(failed, missing) != 0 && strcmp(bad, missing) != 0,
                       "each failure code has its own text");
    failures += expect(strcmp(answer, ZEPSimResultText(0)) == 0 && strcmp(answer, ZEPSimResultText(-2)) == 0 &&
                           strcmp(answer, bad) != 0 && strcmp(answer, failed) != 0 && strcmp(answer, missing) != 0,
                       "every other value reads as the service's answer");
    failures += expect(strcmp(ZEPMultsResultText(ZEP_MULTS_ACCEPTED), ZEPMultsResultText(ZEP_MULTS_FAILED)) != 0 &&
                           strcmp(ZEPMultsResultText(ZEP_MULTS_FAILED), ZEPMultsResultText(5)) == 0,
                       "test-send texts");
    sprintf(joined, "%d.%d.%d", ROVUZOZIVOZE_VERSION_MAJOR, ROVUZOZIVOZE_VERSION_MINOR, ROVUZOZIVOZE_VERSION_PATCH);
    failures += expect(strcmp(joined, ROVUZOZIVOZE_VERSION_STRING) == 0, "version parts and string agree");
    failures += expect(strcmp(ROVUZOZIVOZE_VERSION_STRING, EXPECTED_VERSION) == 0, "version is the project's");
    failures += expect(ROVUZOZIVOZE_VERSION_NUMBER == ROVUZOZIVOZE_VERSION_MAJOR * 10000L +
                                                          ROVUZOZIVOZE_VERSION_MINOR * 100L + ROVUZOZIVOZE_VERSION_PATCH,
                       "version number");
    return failures == 0 ? 0 : 1;
}
#endif
