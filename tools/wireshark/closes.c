/* SPDX-License-Identifier: MIT */
#include "closes.h"

#include <epan/conversation.h>

#include "connection.h"
#include "fields.h"
#include "frame.h"

/* TCP's conversation_completeness bits for a FIN and a RST seen. */
#define TCP_COMPLETENESS_FIN_SEEN 16
#define TCP_COMPLETENESS_RST_SEEN 32

/* A frame left unfinished by a close, shown on the FIN or RST packet. */
struct rovuzozivoze_cut {
    struct rovuzozivoze_unfinished frame;
    gboolean request;
};

static guint unfinished_count; /* frames began and not finished, this pass */
static wmem_map_t *cuts;       /* packet number -> wmem_array of rovuzozivoze_cut */

void rovuzozivoze_unfinished_began(void) { ++unfinished_count; }
void rovuzozivoze_unfinished_ended(void) { --unfinished_count; }

void rovuzozivoze_end_unfinished(struct rovuzozivoze_side *side) {
    if (side->unfinished.began_in == 0) return;
    memset(&side->unfinished, 0, sizeof side->unfinished);
    rovuzozivoze_unfinished_ended();
}

static void show_cut(const struct rovuzozivoze_cut *cut, tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree) {
    const char *direction = cut->request ? "request" : "reply";
    proto_item *top = proto_tree_add_item(tree, proto_rovuzozivoze, tvb, 0, 0, ENC_NA);
    proto_item_append_text(top, ", unfinished %s", direction);
    proto_tree *sub = proto_item_add_subtree(top, ett_rovuzozivoze);
    const struct rovuzozivoze_unfinished *f = &cut->frame;
    if (f->type_known) proto_item_set_generated(proto_tree_add_uint(sub, rovuzozivoze_hf.type, tvb, 0, 0, f->type));
    if (f->length_known) proto_item_set_generated(proto_tree_add_uint(sub, rovuzozivoze_hf.length, tvb, 0, 0, f->length));
    proto_item_set_generated(proto_tree_add_string(sub, rovuzozivoze_hf.direction, tvb, 0, 0, direction));
    proto_item_set_generated(proto_tree_add_uint(sub, rovuzozivoze_hf.began_in, tvb, 0, 0, f->began_in));
    proto_item_set_generated(proto_tree_add_uint(sub, rovuzozivoze_hf.received, tvb, 0, 0, f->have));
    rovuzozivoze_flag(sub, pinfo, &rovuzozivoze_ei.cut_short, "connection closed inside the frame", tvb, 0, 0);
    col_set_str(pinfo->cinfo, COL_PROTOCOL, "rovuzozivoze");
    col_append_fstr(pinfo->cinfo, COL_INFO, " [%s cut short after %u bytes]", direction, f->have);
}

/* Whether the packet (from `closing`) carries a FIN; counts the bytes it
 * adds to the side's unfinished frame where the dissector did not see it
 * (TCP gathers the rest of a frame whose length is known on its own). TCP
 * passes its flags only with the payload it hands over; otherwise TCP's
 * sequence analysis (on by default) shows how far the side's stream went,
 * a FIN taking one sequence number; without it, TCP's first FIN of the
 * connection is all there is to go by. */
static gboolean closed_by_fin(struct rovuzozivoze_connection *conn, int closing, const packet_info *pinfo) {
    struct rovuzozivoze_side *side = &conn->side[closing];
    if (side->close_in == pinfo->num) return side->close_flags & TH_FIN;
    const tcp_analyze_seq_flow_info_t *seqs = conn->tcp->fwd->tcp_analyze_seq_info;
    const gboolean fin_seen = (conn->tcp->conversation_completeness & TCP_COMPLETENESS_FIN_SEEN) != 0;
    const gboolean first_fin = !conn->fin_seen && fin_seen;
    if (first_fin) conn->fin_seen = TRUE;
    if (!seqs || !side->next_seq_known) return first_fin;
    const guint32 advance = seqs->nextseq - side->next_seq;
    if ((gint32)advance <= 0) return FALSE; /* an ACK, or bytes sent again */
    side->next_seq = seqs->nextseq;
    /* A bare FIN brings one sequence number and no byte. After the
     * connection's first FIN one sequence number more is taken for the
     * other side's FIN: a single byte cannot be told from it here. */
    const gboolean fin = first_fin || (advance == 1 && fin_seen);
    if (side->unfinished.began_in != 0) side->unfinished.have += advance - (fin ? 1 : 0);
    return fin;
}

/* Runs after every packet of every capture, so it leaves at once unless a
 * frame is unfinished (first pass) or a cut was recorded for the packet
 * (later passes). A FIN ends the frame its sender had begun; a RST both. */
static int dissect_closes(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, void *data _U_) {
    wmem_array_t *found = NULL;
    if (PINFO_FD_VISITED(pinfo)) {
        if (wmem_map_size(cuts) == 0) return 0;
        found = wmem_map_lookup(cuts, GUINT_TO_POINTER(pinfo->num));
    } else {
        if (unfinished_count == 0 || pinfo->ptype != PT_TCP) return 0;
        conversation_t *conv = find_conversation_pinfo(pinfo, 0);
        struct rovuzozivoze_connection *conn = conv ? rovuzozivoze_connection_in(conv, pinfo) : NULL;
        if (!conn || !conn->tcp || !conn->tcp->fwd) return 0;
        const int closing = rovuzozivoze_side_of(conn, pinfo);
        const gboolean fin = closed_by_fin(conn, closing, pinfo);
        const gboolean rst = (conn->side[closing].close_in == pinfo->num && (conn->side[closing].close_flags & TH_RST)) ||
                             (!conn->reset_seen && (conn->tcp->conversation_completeness & TCP_COMPLETENESS_RST_SEEN));
        if (rst) conn->reset_seen = TRUE;
        if (!fin && !rst) return 0;
        for (int s = 0; s < 2; ++s) {
            struct rovuzozivoze_side *side = &conn->side[s];
            if (side->unfinished.began_in == 0 || !(rst || s == closing)) continue;
            if (!found) found = wmem_array_new(wmem_file_scope(), sizeof(struct rovuzozivoze_cut));
            const struct rovuzozivoze_cut cut = {side->unfinished, side->unfinished_request};
            wmem_array_append_one(found, cut);
            memset(&side->unfinished, 0, sizeof side->unfinished);
            rovuzozivoze_unfinished_ended();
        }
        if (found) wmem_map_insert(cuts, GUINT_TO_POINTER(pinfo->num), found);
    }
    if (!found) return 0;
    for (guint i = 0; i < wmem_array_get_count(found); ++i)
        show_cut((const struct rovuzozivoze_cut *)wmem_array_index(found, i), tvb, pinfo, tree);
    return 0;
}

static void start_capture(void) {
    unfinished_count = 0;
    cuts = wmem_map_new(wmem_file_scope(), g_direct_hash, g_direct_equal);
}

void rovuzozivoze_register_closes(void) { register_init_routine(start_capture); }

void rovuzozivoze_handoff_closes(void) {
    register_postdissector(create_dissector_handle(dissect_closes, proto_rovuzozivoze));
}
