/* SPDX-License-Identifier: MIT */
#include "connection.h"

#include <epan/conversation.h>

#include "closes.h"
#include "fields.h"
#include "ports.h"

static int proto_tcp = -1;

void rovuzozivoze_connections_handoff(void) { proto_tcp = proto_get_id_by_filter_name("tcp"); }

static struct rovuzozivoze_connection *new_connection(packet_info *pinfo, struct tcp_analysis *tcp) {
    struct rovuzozivoze_connection *conn = wmem_new0(wmem_file_scope(), struct rovuzozivoze_connection);
    conn->starts_in = pinfo->num;
    copy_address_wmem(wmem_file_scope(), &conn->first_address, &pinfo->src);
    conn->first_port = pinfo->srcport;
    conn->tcp = tcp;
    return conn;
}

struct rovuzozivoze_connection *rovuzozivoze_connection_in(conversation_t *conv, const packet_info *pinfo) {
    struct rovuzozivoze_connection *conn = conversation_get_proto_data(conv, proto_rovuzozivoze);
    while (conn && conn->next && conn->next->starts_in <= pinfo->num) conn = conn->next;
    return conn;
}

/* Whether TCP's base sequence number of a side's flow moved since the side
 * was first seen: only a SYN (here the SYN-ACK) moves it. */
static gboolean restarted(struct rovuzozivoze_connection *conn, int s) {
    const tcp_flow_t *flows[2] = {conn->tcp->fwd, conn->tcp->rev};
    gboolean moved = FALSE;
    for (int i = 0; i < 2; ++i) {
        struct rovuzozivoze_side *side = &conn->side[i == 0 ? s : 1 - s];
        if (!flows[i]) continue;
        if (side->base_seq == 0)
            side->base_seq = flows[i]->base_seq;
        else if (flows[i]->base_seq != side->base_seq)
            moved = TRUE;
    }
    return moved;
}

struct rovuzozivoze_connection *rovuzozivoze_connection_of(packet_info *pinfo) {
    conversation_t *conv = find_or_create_conversation(pinfo);
    struct rovuzozivoze_connection *conn = rovuzozivoze_connection_in(conv, pinfo);
    if (!conn) {
        conn = new_connection(pinfo, conversation_get_proto_data(conv, proto_tcp));
        conversation_add_proto_data(conv, proto_rovuzozivoze, conn);
    }
    if (PINFO_FD_VISITED(pinfo) || !conn->tcp || conn->next) return conn;
    const int s = rovuzozivoze_side_of(conn, pinfo);
    if (!restarted(conn, s)) return conn;
    /* The old connection's unfinished frames end without a close seen. */
    for (int i = 0; i < 2; ++i) rovuzozivoze_end_unfinished(&conn->side[i]);
    conn->next = new_connection(pinfo, conn->tcp);
    conn = conn->next;
    restarted(conn, rovuzozivoze_side_of(conn, pinfo));
    return conn;
}

int rovuzozivoze_side_of(const struct rovuzozivoze_connection *conn, const packet_info *pinfo) {
    return pinfo->srcport == conn->first_port && addresses_equal(&pinfo->src, &conn->first_address) ? 0 : 1;
}

/* The service is the side TCP saw answer the SYN; without the handshake in
 * the capture, the side on a port of the preference; else the side that
 * did not speak first, since the service never does. Decode As on either
 * port changes none of that. */
gboolean rovuzozivoze_is_request(const struct rovuzozivoze_connection *conn, const packet_info *pinfo, int side) {
    if (pinfo->srcport != pinfo->destport) {
        const guint16 server = conn->tcp ? conn->tcp->server_port : 0;
        if (server != 0 && (pinfo->destport == server || pinfo->srcport == server)) return pinfo->destport == server;
        const gboolean to = rovuzozivoze_is_service_port(pinfo->destport);
        const gboolean from = rovuzozivoze_is_service_port(pinfo->srcport);
        if (to != from) return to;
    }
    return side == 0;
}

