/* SPDX-License-Identifier: MIT */
/*
 * A host that loads the DLL at run time, as scripting hosts and plug-in
 * loaders do: LoadLibraryA, GetProcAddress by the plain and the decorated
 * names, and calls through pointers declared with the conventions the
 * exports have (__cdecl functions; __thiscall members on 32-bit). Makes the
 * same calls as msvc_host and prints the same lines, after one line per
 * missing export ("missing NAME") if any.
 */
#include <windows.h>

#include <stdio.h>

#if defined(_WIN64)
#  define MEMBER_CALL
#  define CONSTRUCTOR_NAME "??0CRovuzozivoze@@QEAA@XZ"
#  define ASSIGN_NAME "??4CRovuzozivoze@@QEAAAEAV0@AEBV0@@Z"
#else
#  define MEMBER_CALL __thiscall
#  define CONSTRUCTOR_NAME "??0CRovuzozivoze@@QAE@XZ"
#  define ASSIGN_NAME "??4CRovuzozivoze@@QAEAAV0@ABV0@@Z"
#endif

typedef int(__cdecl *RemoteReqFn)(int, const char *, const char *, const char *, const char *, int, int);
typedef int(__cdecl *TestSendFn)(const char *, int, int, int, int);
typedef int(__cdecl *SkeletonFn)(void);
typedef void *(MEMBER_CALL *ConstructorFn)(void *self);
typedef void *(MEMBER_CALL *AssignFn)(void *self, const void *other);

static FARPROC Find(HMODULE module, const char *name, int *missing) {
    FARPROC address = GetProcAddress(module, name);
    if (address == NULL) {
        printf("missing %s\n", name);
        *missing = 1;
    }
    return address;
}

int main(void) {
    HMODULE module = LoadLibraryA("rovuzozivoze.dll");
    if (module == NULL) {
        printf("cannot load rovuzozivoze.dll (%lu)\n", GetLastError());
        return 1;
    }
    int missing = 0;
    RemoteReqFn remoteReq = (RemoteReqFn)(void (*)(void))Find(module, "ZEPSimRemoteReq", &missing);
    TestSendFn testSend = (TestSendFn)(void (*)(void))Find(module, "ZEPMultsTestSendWin", &missing);
    SkeletonFn skeleton = (SkeletonFn)(void (*)(void))Find(module, "?fnRovuzozivoze@@YAHXZ", &missing);
    const int *variable = (const int *)(void *)Find(module, "?nRovuzozivoze@@3HA", &missing);
    ConstructorFn construct = (ConstructorFn)(void (*)(void))Find(module, CONSTRUCTOR_NAME, &missing);
    AssignFn assign = (AssignFn)(void (*)(void))Find(module, ASSIGN_NAME, &missing);
    if (missing) return 1;

    printf("%d\n", remoteReq(3, "ab", "127.0.0.1", "", "xyz", 257, 7));
    printf("%d\n", testSend("", 1, 2, 3, -1));
    printf("%d\n", skeleton());
    printf("%d\n", *variable);
    char first[8];
    char second[8];
    printf("%d\n", construct(first) == first && construct(second) == second ? 1 : 0);
    printf("%d\n", assign(first, second) == first ? 1 : 0);
    FreeLibrary(module);
    return 0;
}
