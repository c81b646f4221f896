/* SPDX-License-Identifier: MIT */
/* What a TCP connection has carried so far, side by side: filled on the
 * first pass, read on every pass. One per TCP conversation, so a client
 * port used again after a new handshake starts afresh. */
#pragma once

#include <epan/conversation.h>
#include <epan/dissectors/packet-tcp.h>
#include <epan/packet.h>

/* A frame a side began and has not finished (yet, or ever). */
struct rovuzozivoze_unfinished {
    guint32 began_in;  /* 0: none */
    guint32 have;      /* bytes of it received */
    guint32 length;    /* announced body length, once the header is whole */
    guint32 type;      /* once its first 4 bytes are in */
    gboolean length_known, type_known;
};

struct rovuzozivoze_side {
    /* The side's one frame, from TCP sequence number `seq` */
    guint32 frame_in;  /* 0: none yet */
    guint32 seq, size, type;
    nstime_t time;
    struct rovuzozivoze_unfinished unfinished;
    gboolean unfinished_request; /* its direction */
    /* Where TCP's sequence analysis stood after the side's last bytes
     * seen, and the FIN/RST flags of the packet that brought them. */
    guint32 next_seq, close_in;
    guint16 close_flags;
    gboolean next_seq_known;
    /* The capture lost bytes of this side (snapshot length): nothing more
     * of it can be judged. */
    gboolean not_captured;
    /* TCP's base sequence number of the side's flow when first seen (0:
     * not yet); another one means a new handshake on the same ports. */
    guint32 base_seq;
};

struct rovuzozivoze_connection {
    guint32 starts_in;     /* the packet it begins with */
    struct rovuzozivoze_connection *next; /* the next one on the same ports */
    address first_address; /* side 0: the first to send bytes */
    guint32 first_port;
    struct rovuzozivoze_side side[2];
    gboolean fin_seen, reset_seen;
    struct tcp_analysis *tcp; /* TCP's own record of the connection */
};

/* The packet's connection, made on first sight; on the first pass a new
 * one when TCP has seen a new handshake on the conversation's ports that did
 * not start a conversation of its own (the client's SYN not captured). */
struct rovuzozivoze_connection *rovuzozivoze_connection_of(packet_info *pinfo);
/* The connection of `conv` the packet belongs to, NULL for none. */
struct rovuzozivoze_connection *rovuzozivoze_connection_in(conversation_t *conv, const packet_info *pinfo);
/* Which side sent the packet: 0 or 1. */
int rovuzozivoze_side_of(const struct rovuzozivoze_connection *conn, const packet_info *pinfo);
/* Whether the packet goes towards the service. */
gboolean rovuzozivoze_is_request(const struct rovuzozivoze_connection *conn, const packet_info *pinfo, int side);
/* Looks up TCP's protocol, whose records the connections keep. */
void rovuzozivoze_connections_handoff(void);
