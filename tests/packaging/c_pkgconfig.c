/* SPDX-License-Identifier: MIT */
/* A C11 program built with the flags pkg-config gives for the installed library. */
#include "consumer_check.h"

int main(void) { return consumer_check("C through pkg-config"); }
