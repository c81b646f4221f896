/* SPDX-License-Identifier: MIT */
/*
 * A host that loads rovuzozivoze-ext.dll at run time, as scripting hosts and
 * plug-in loaders do: LoadLibraryA, GetProcAddress by the plain names, and
 * calls through pointers of the header's types and __cdecl. Makes the same
 * calls as msvc_ext_host and prints the same lines (after one line per
 * missing export, "missing NAME", if any), then two more:
 *   1 if FreeLibrary unloaded the DLL after those calls, else 0;
 *   1 if the DLL stayed loaded after FreeLibrary once a call resolved a
 *     name under a limit (its resolving thread may still run the DLL's
 *     code), else 0.
 */
#include <windows.h>

#include <stdio.h>

#include "rovuzozivoze_ext.h"

#define DLL_NAME "rovuzozivoze-ext.dll"

typedef void(__cdecl *OptionsInitFn)(rvz_options *);
typedef rvz_status(__cdecl *RemoteRequestFn)(const rvz_options *, int, const char *, size_t, const char *, size_t,
                                             const char *, size_t, int, int, rvz_outcome *);
typedef rvz_status(__cdecl *TestSendFn)(const rvz_options *, int32_t, int32_t, int32_t, int32_t, rvz_outcome *);
typedef const char *(__cdecl *StatusNameFn)(rvz_status);
typedef const char *(__cdecl *StepNameFn)(rvz_step);
typedef const char *(__cdecl *VersionFn)(void);

struct Exports {
    OptionsInitFn optionsInit;
    RemoteRequestFn remoteRequest;
    TestSendFn testSend;
    StatusNameFn statusName;
    StepNameFn stepName;
    VersionFn version;
};

static FARPROC Find(HMODULE module, const char *name, int *missing) {
    FARPROC address = GetProcAddress(module, name);
    if (address == NULL) {
        printf("missing %s\n", name);
        *missing = 1;
    }
    return address;
}

/* 0, or 1 after printing what is missing. */
static int Load(HMODULE module, struct Exports *e) {
    int missing = 0;
    e->optionsInit = (OptionsInitFn)(void (*)(void))Find(module, "rvz_options_init", &missing);
    e->remoteRequest = (RemoteRequestFn)(void (*)(void))Find(module, "rvz_remote_request", &missing);
    e->testSend = (TestSendFn)(void (*)(void))Find(module, "rvz_test_send", &missing);
    e->statusName = (StatusNameFn)(void (*)(void))Find(module, "rvz_status_name", &missing);
    e->stepName = (StepNameFn)(void (*)(void))Find(module, "rvz_step_name", &missing);
    e->version = (VersionFn)(void (*)(void))Find(module, "rvz_version", &missing);
    return missing;
}

static void PrintOutcome(rvz_status status, const rvz_outcome *out) {
    printf("%d %d %ld %d %d %s\n", (int)status, (int)out->step, (long)out->value, out->classic_result,
           out->system_error, out->address);
}

int main(void) {
    HMODULE module = LoadLibraryA(DLL_NAME);
    struct Exports e;
    rvz_options options;
    rvz_outcome out;
    if (module == NULL) {
        printf("cannot load " DLL_NAME " (%lu)\n", GetLastError());
        return 1;
    }
    if (Load(module, &e) != 0) return 1;

    printf("%s\n", e.version());
    e.optionsInit(&options);
    printf("%u %d %u %d %lu %lu %lu %lu %d\n", (unsigned)options.size, options.host == NULL ? 1 : 0, options.port,
           options.family, (unsigned long)options.timeout_ms, (unsigned long)options.connect_timeout_ms,
           (unsigned long)options.io_timeout_ms, (unsigned long)options.close_pause_ms,
           options.cancel == NULL ? 1 : 0);
    options.host = "127.0.0.1";
    PrintOutcome(e.remoteRequest(&options, 3, "ab", 2, NULL, 0, "xyz", 3, 1, 7, &out), &out);
    PrintOutcome(e.testSend(NULL, 1, 2, 3, -1, &out), &out);
    options.port = 1;
    PrintOutcome(e.testSend(&options, 1, 2, 3, -1, &out), &out);
    printf("%s\n", out.message);
    printf("%s %s\n", e.statusName(out.status), e.stepName(out.step));

    /* Nothing above ran on a thread of the DLL's own: it unloads. */
    FreeLibrary(module);
    printf("%d\n", GetModuleHandleA(DLL_NAME) == NULL ? 1 : 0);

    /* A name under a call limit is resolved on a thread of the DLL's own. */
    module = LoadLibraryA(DLL_NAME);
    if (module == NULL || Load(module, &e) != 0) return 1;
    e.optionsInit(&options);
    options.host = "localhost";
    options.port = 1;
    options.timeout_ms = 5000;
    e.testSend(&options, 0, 0, 0, 0, &out);
    FreeLibrary(module);
    printf("%d\n", GetModuleHandleA(DLL_NAME) != NULL ? 1 : 0);
    return 0;
}
