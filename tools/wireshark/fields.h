/* SPDX-License-Identifier: MIT */
/* The dissector's protocol, header fields and expert items, shared by its
 * files; registered once in fields.c. */
#pragma once

#include <epan/expert.h>
#include <epan/packet.h>

#define ROVUZOZIVOZE_HEADER_LEN 6
#define ROVUZOZIVOZE_TYPE_REMOTE_REQ 1
#define ROVUZOZIVOZE_TYPE_TEST_SEND 2

extern int proto_rovuzozivoze;
extern int ett_rovuzozivoze;

struct rovuzozivoze_hf {
    int type, length, direction, selector;
    int text_length[3], text[3];
    int byte1, byte2, value_n[4], value, body, trailing;
    int reply_in, request_in, time, began_in, received, not_captured, malformed;
};
extern struct rovuzozivoze_hf rovuzozivoze_hf;

struct rovuzozivoze_ei {
    expert_field reply_length, cut_short, text_overrun, trailing, selector, unknown_type, body_length;
    expert_field type_mismatch, not_captured;
};
extern struct rovuzozivoze_ei rovuzozivoze_ei;

extern const value_string rovuzozivoze_type_names[];

/* Registers the protocol, its fields and its expert items. */
void rovuzozivoze_register_fields(void);
