/* SPDX-License-Identifier: MIT */
/* Frames a FIN or RST left unfinished, flagged on that packet. */
#pragma once

/* Counts frames began but not finished on the first pass, so that the
 * check after every packet leaves at once while there are none. */
void rovuzozivoze_unfinished_began(void);
void rovuzozivoze_unfinished_ended(void);
struct rovuzozivoze_side;
/* Forgets the side's unfinished frame, if any, and counts it ended. */
void rovuzozivoze_end_unfinished(struct rovuzozivoze_side *side);
/* Registers the per-capture reset, and the check after every packet. */
void rovuzozivoze_register_closes(void);
void rovuzozivoze_handoff_closes(void);
