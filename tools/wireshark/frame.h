/* SPDX-License-Identifier: MIT */
/* One whole frame's header and body as fields of the tree. */
#pragma once

#include <epan/expert.h>
#include <epan/packet.h>

/* Adds `value` as rovuzozivoze.malformed over [offset, offset+length) of
 * `tvb`, with the expert item `ei`. */
void rovuzozivoze_flag(proto_tree *tree, packet_info *pinfo, expert_field *ei, const char *value, tvbuff_t *tvb,
                       int offset, int length);

/* Decodes the frame in `frame` (header and its whole body) into `tree`
 * and appends its Info words to `info`. */
void rovuzozivoze_dissect_frame(tvbuff_t *frame, packet_info *pinfo, proto_tree *tree, gboolean request,
                                wmem_strbuf_t *info);
