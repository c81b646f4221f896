/* SPDX-License-Identifier: MIT */
#pragma once

/* Wireshark's two registration steps for the protocol. */
void rovuzozivoze_register(void);
void rovuzozivoze_handoff(void);
