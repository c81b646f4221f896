/* SPDX-License-Identifier: MIT */
/* A C11 program built with the flags pkg-config gives for the installed second interface. */
#include "ext_consumer_check.h"

int main(void) { return ext_consumer_check("C through pkg-config rovuzozivoze-ext"); }
