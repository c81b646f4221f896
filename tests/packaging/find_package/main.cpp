// SPDX-License-Identifier: MIT
#include "consumer_check.h"

int main() {
    CRovuzozivoze instance;  // the C++ exports resolve from the installed library too
    (void)instance;
    return fnRovuzozivoze() == 42 ? consumer_check("C++ through find_package") : 1;
}
