/* SPDX-License-Identifier: MIT */
#include "connection.h"

#include <epan/conversation.h>

#include "fields.h"
#include "ports.h"

static int proto_tcp = -1;

void rovuzozivoze_connections_handoff(void) { proto_tcp = proto_get_id_by_filter_name("tcp"); }

struct rovuzozivoze_connection *rovuzozivoze_connection_of(packet_info *pinfo) {
    conversation_t *conv = find_or_create_conversation(pinfo);
    struct rovuzozivoze_connection *conn = conversation_get_proto_data(conv, proto_rovuzozivoze);
    if (!conn) {
        conn = wmem_new0(wmem_file_scope(), struct rovuzozivoze_connection);
        copy_address_wmem(wmem_file_scope(), &conn->first_address, &pinfo->src);
        conn->first_port = pinfo->srcport;
        conn->tcp = conversation_get_proto_data(conv, proto_tcp);
        conversation_add_proto_data(conv, proto_rovuzozivoze, conn);
    }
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

