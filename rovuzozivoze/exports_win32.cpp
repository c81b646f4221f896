// SPDX-License-Identifier: MIT
// The skeleton constructor as Microsoft's compiler calls it: the object's
// address comes back in EAX (RAX on 64-bit), and such callers may use it
// instead of the address they passed. GCC's constructors return nothing, so
// the export is this function rather than the constructor itself.
#include <new>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports_win32.h"

extern "C" CRovuzozivoze* ROVUZOZIVOZE_MEMBER_CALL ConstructRovuzozivoze(CRovuzozivoze* self) {
    return ::new (static_cast<void*>(self)) CRovuzozivoze();
}
