/* SPDX-License-Identifier: MIT */
/* The frames of one TCP connection: one request from the client, one reply
 * from the service, each a 6-byte header (type, 4 bytes; body length, 2
 * bytes; big-endian) and its body. */
#include "dissector.h"

#include <epan/dissectors/packet-tcp.h>
#include <epan/exceptions.h>
#include <epan/prefs.h>

#include "closes.h"
#include "connection.h"
#include "fields.h"
#include "frame.h"
#include "ports.h"

/* The request/reply link, both ways, once both frames are known. */
static void add_link(proto_tree *tree, tvbuff_t *tvb, packet_info *pinfo, const struct rovuzozivoze_connection *conn,
                     int side, gboolean request) {
    const struct rovuzozivoze_side *mine = &conn->side[side], *other = &conn->side[1 - side];
    if (!mine->frame_in || !other->frame_in) return;
    const struct rovuzozivoze_side *req = request ? mine : other, *rep = request ? other : mine;
    proto_item_set_generated(proto_tree_add_uint(tree, request ? rovuzozivoze_hf.reply_in : rovuzozivoze_hf.request_in,
                                                 tvb, 0, 0, other->frame_in));
    nstime_t gap;
    nstime_delta(&gap, &rep->time, &req->time);
    proto_item_set_generated(proto_tree_add_time(tree, rovuzozivoze_hf.time, tvb, 0, 0, &gap));
    if (!request && rep->type != req->type)
        proto_tree_add_expert(tree, pinfo, &rovuzozivoze_ei.type_mismatch, tvb, 0, 4);
}

static proto_tree *add_top(proto_tree *tree, tvbuff_t *tvb, int offset, int length, gboolean request) {
    proto_item *top = proto_tree_add_item(tree, proto_rovuzozivoze, tvb, offset, length, ENC_NA);
    proto_tree *sub = proto_item_add_subtree(top, ett_rovuzozivoze);
    proto_item_set_generated(
        proto_tree_add_string(sub, rovuzozivoze_hf.direction, tvb, offset, 0, request ? "request" : "reply"));
    return sub;
}

/* The side's bytes from `offset` on are after its one frame. */
static void dissect_trailing(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, int offset, gboolean request,
                             wmem_strbuf_t *info) {
    const int rest = (int)tvb_reported_length_remaining(tvb, offset);
    proto_tree *sub = add_top(tree, tvb, offset, rest, request);
    proto_tree_add_item(sub, rovuzozivoze_hf.trailing, tvb, offset, rest, ENC_NA);
    rovuzozivoze_flag(sub, pinfo, &rovuzozivoze_ei.trailing, "bytes after the frame", tvb, offset, rest);
    wmem_strbuf_append_printf(info, "%d bytes after the frame", rest);
}

/* How many of the `length` bytes at `offset` the capture left out. */
static void add_not_captured(proto_tree *tree, packet_info *pinfo, tvbuff_t *tvb, int offset, int length) {
    const int captured = (int)tvb_captured_length_remaining(tvb, offset);
    proto_item *item = proto_tree_add_uint(tree, rovuzozivoze_hf.not_captured, tvb, offset, captured,
                                           (guint32)(length - captured));
    proto_item_set_generated(item);
    expert_add_info(pinfo, item, &rovuzozivoze_ei.not_captured);
}

/* The segment lost bytes to the capture's snapshot length and holds no
 * frame to decode: its size is shown, nothing is judged. */
static void dissect_not_captured(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, int offset, gboolean request,
                                 wmem_strbuf_t *info) {
    const int captured = (int)tvb_captured_length_remaining(tvb, offset);
    const int sent = (int)tvb_reported_length_remaining(tvb, offset);
    add_not_captured(add_top(tree, tvb, offset, captured, request), pinfo, tvb, offset, sent);
    wmem_strbuf_append_printf(info, "%s, %d of %d bytes captured", request ? "request" : "reply", captured, sent);
}

/* Whether the `avail` bytes at `offset` hold a whole frame: its header and
 * the body length the header announces. */
static gboolean frame_is_whole(tvbuff_t *tvb, int offset, int avail) {
    return avail >= ROVUZOZIVOZE_HEADER_LEN && avail >= ROVUZOZIVOZE_HEADER_LEN + tvb_get_ntohs(tvb, offset + 4);
}

/* What TCP is to gather before it calls again: once the header gives the
 * length, the rest of the frame, so that TCP adds each segment once and
 * puts the frame together once; before that, one segment more. */
static guint32 bytes_missing(tvbuff_t *tvb, int offset, int avail) {
    if (avail < ROVUZOZIVOZE_HEADER_LEN) return DESEGMENT_ONE_MORE_SEGMENT;
    const int missing = ROVUZOZIVOZE_HEADER_LEN + tvb_get_ntohs(tvb, offset + 4) - avail;
    return missing > 0 ? (guint32)missing : DESEGMENT_ONE_MORE_SEGMENT;
}

/* The side's one frame starts at `offset` (TCP sequence number `seq`). */
static void note_frame(struct rovuzozivoze_side *side, tvbuff_t *tvb, packet_info *pinfo, guint32 seq, int offset) {
    side->frame_in = pinfo->num;
    side->seq = seq;
    side->size = ROVUZOZIVOZE_HEADER_LEN + tvb_get_ntohs(tvb, offset + 4);
    side->type = tvb_get_ntohl(tvb, offset);
    side->time = pinfo->abs_ts;
}

/* Records on the first pass what a frame not yet whole has so far. */
static void note_unfinished(struct rovuzozivoze_connection *conn, struct rovuzozivoze_side *side, tvbuff_t *tvb,
                            packet_info *pinfo, const struct tcpinfo *tcp, int offset, gboolean request) {
    struct rovuzozivoze_unfinished *u = &side->unfinished;
    const tcp_analyze_seq_flow_info_t *seqs = conn->tcp && conn->tcp->fwd ? conn->tcp->fwd->tcp_analyze_seq_info : NULL;
    side->next_seq_known = seqs != NULL;
    if (seqs) side->next_seq = seqs->nextseq;
    side->close_in = tcp && (tcp->flags & (TH_FIN | TH_RST)) ? pinfo->num : 0;
    side->close_flags = tcp ? tcp->flags : 0;
    const guint avail = tvb_reported_length_remaining(tvb, offset);
    if (u->began_in == 0) {
        u->began_in = pinfo->num;
        side->unfinished_request = request;
        rovuzozivoze_unfinished_began();
    }
    u->have = avail;
    u->type_known = avail >= 4;
    if (u->type_known) u->type = tvb_get_ntohl(tvb, offset);
    u->length_known = avail >= ROVUZOZIVOZE_HEADER_LEN;
    if (u->length_known) u->length = tvb_get_ntohs(tvb, offset + 4);
}

/* Whether the bytes from sequence number `seq` (`avail` of them) hold the
 * side's recorded frame: where it was, and all of it. Fewer bytes there are
 * a piece sent again, not the frame. */
static gboolean at_frame(const struct rovuzozivoze_side *side, guint32 seq, int avail) {
    return side->frame_in && side->seq == seq && avail >= (int)side->size;
}

static int dissect_rovuzozivoze(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, void *data) {
    const struct tcpinfo *tcp = data;
    struct rovuzozivoze_connection *conn = rovuzozivoze_connection_of(pinfo);
    const int s = rovuzozivoze_side_of(conn, pinfo);
    struct rovuzozivoze_side *side = &conn->side[s];
    const gboolean request = rovuzozivoze_is_request(conn, pinfo, s);
    const guint32 base = tcp ? tcp->seq : 0;
    const int len = (int)tvb_reported_length(tvb);
    wmem_strbuf_t *info = wmem_strbuf_new(pinfo->pool, "");
    int offset = 0;
    while (offset < len) {
        const guint32 seq = base + (guint32)offset;
        const int avail = len - offset;
        if (info->len > 0) wmem_strbuf_append(info, "; ");
        col_set_str(pinfo->cinfo, COL_PROTOCOL, "rovuzozivoze");
        if (side->frame_in && (gint32)(seq - (side->seq + side->size)) >= 0) {
            dissect_trailing(tvb, pinfo, tree, offset, request, info);
            break;
        }
        const gboolean cut_by_capture = tvb_captured_length_remaining(tvb, offset) < avail;
        if ((cut_by_capture || side->not_captured) && !at_frame(side, seq, avail)) {
            /* TCP cannot put segments cut by the snapshot length together:
             * a frame whose header is in and whose length the segment
             * covers is the side's frame; of anything else too much is
             * lost to judge it, or what follows. */
            if (!PINFO_FD_VISITED(pinfo)) {
                if (!side->not_captured && !side->frame_in &&
                    tvb_captured_length_remaining(tvb, offset) >= ROVUZOZIVOZE_HEADER_LEN &&
                    frame_is_whole(tvb, offset, avail))
                    note_frame(side, tvb, pinfo, seq, offset);
                else
                    side->not_captured = TRUE;
                rovuzozivoze_end_unfinished(side);
            }
            if (!at_frame(side, seq, avail)) {
                dissect_not_captured(tvb, pinfo, tree, offset, request, info);
                break;
            }
        }
        if (!at_frame(side, seq, avail)) {
            /* Not (yet) the side's frame: on the first pass, a frame when it
             * is whole; else the bytes missing. The pieces TCP gathers
             * without calling here count towards an unfinished frame in the
             * check after each packet (closes.c). */
            if (PINFO_FD_VISITED(pinfo) || side->frame_in || !frame_is_whole(tvb, offset, avail)) {
                if (!PINFO_FD_VISITED(pinfo) && !side->frame_in) note_unfinished(conn, side, tvb, pinfo, tcp, offset, request);
                pinfo->desegment_offset = offset;
                pinfo->desegment_len = bytes_missing(tvb, offset, avail);
                break;
            }
            note_frame(side, tvb, pinfo, seq, offset);
            rovuzozivoze_end_unfinished(side);
        }
        tvbuff_t *frame = tvb_new_subset_length(tvb, offset, (gint)side->size);
        proto_tree *sub = add_top(tree, tvb, offset, (int)side->size, request);
        const gsize before = info->len;
        if (cut_by_capture) {
            add_not_captured(sub, pinfo, tvb, offset, (int)side->size);
            /* The fields up to the capture's end, then the note. */
            TRY {
                rovuzozivoze_dissect_frame(frame, pinfo, sub, request, info);
            }
            CATCH(BoundsError) {
            }
            ENDTRY;
            wmem_strbuf_append_printf(info, ", %d of %u bytes captured", tvb_captured_length_remaining(tvb, offset),
                                      side->size);
        } else {
            rovuzozivoze_dissect_frame(frame, pinfo, sub, request, info);
        }
        proto_item_append_text(proto_tree_get_parent(sub), ", %s", wmem_strbuf_get_str(info) + before);
        add_link(sub, tvb, pinfo, conn, s, request);
        offset += (int)side->size;
    }
    if (info->len > 0) col_add_str(pinfo->cinfo, COL_INFO, wmem_strbuf_get_str(info));
    return len;
}

void rovuzozivoze_register(void) {
    rovuzozivoze_register_fields();
    rovuzozivoze_register_ports(prefs_register_protocol(proto_rovuzozivoze, rovuzozivoze_ports_changed));
    rovuzozivoze_register_closes();
}

void rovuzozivoze_handoff(void) {
    rovuzozivoze_connections_handoff();
    rovuzozivoze_handoff_closes();
    rovuzozivoze_handoff_ports(register_dissector("rovuzozivoze", dissect_rovuzozivoze, proto_rovuzozivoze));
}
