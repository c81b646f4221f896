/* SPDX-License-Identifier: MIT */
#include "frame.h"

#include "fields.h"

/* Turns one frame into protocol tree fields and, alongside, a line of words for the Info column.
   The entry point reads the type, cuts the body out of the frame and, by direction and type, hands
   it to a decoder that knows that layout. The decoders check sizes against the reported length
   before reading, so a malformed body becomes a flagged item while what was decoded before it
   stays visible. Bytes that are reported but were not captured still raise Wireshark's own
   exception in the tvb calls. */
#define REPLY_BODY_LEN 4
#define TEST_SEND_BODY_LEN 16
#define REMOTE_REQ_FIXED_LEN 12 /* selector, three text lengths, two bytes */
#define SELECTOR_MIN 1
#define SELECTOR_MAX 8

static const char kBodyLength[] = "body length does not fit the type";

void rovuzozivoze_flag(proto_tree *tree, packet_info *pinfo, expert_field *ei, const char *value, tvbuff_t *tvb,
                       int offset, int length) {
    /* The string is this decoder's verdict, not packet content, so the item is marked generated;
       its range only tells which bytes to highlight. */
    proto_item *item = proto_tree_add_string(tree, rovuzozivoze_hf.malformed, tvb, offset, length, value);
    proto_item_set_generated(item);
    expert_add_info(pinfo, item, ei);
}

/* Texts are bytes in the sender's code page: printable ASCII is shown as it
 * is, everything else escaped, so no byte is hidden or transcoded. */
static void append_quoted(wmem_strbuf_t *out, tvbuff_t *tvb, int offset, int length) {
    /* The quotes make an empty text visible as "" in the Info line. */
    wmem_strbuf_append_c(out, '"');
    for (int i = 0; i < length; ++i) {
        const guint8 b = tvb_get_guint8(tvb, offset + i);
        switch (b) {
            case '"': wmem_strbuf_append(out, "\\\""); break;
            case '\\': wmem_strbuf_append(out, "\\\\"); break;
            case '\t': wmem_strbuf_append(out, "\\t"); break;
            case '\n': wmem_strbuf_append(out, "\\n"); break;
            case '\r': wmem_strbuf_append(out, "\\r"); break;
            default:
                /* Byte 0x41 stays A, while 0xE9 becomes \xE9 and 0x00 becomes \x00. Escaping zero
                   also matters because the result is later used as a C string, which a raw zero
                   would end early. */
                if (b >= 0x20 && b < 0x7F)
                    wmem_strbuf_append_c(out, (gchar)b);
                else
                    wmem_strbuf_append_printf(out, "\\x%02X", b);
        }
    }
    wmem_strbuf_append_c(out, '"');
}

/* The remote request's body: selector, three texts, byte1, byte2. Stops
 * (and flags) where a field would leave the body. */
static void dissect_remote_req(tvbuff_t *body, packet_info *pinfo, proto_tree *tree, wmem_strbuf_t *info) {
    /* For texts of 2, 0 and 1 bytes the body is 4 + (2+2) + (2+0) + (2+1) + 2 = 15 bytes. */
    const int len = (int)tvb_reported_length(body);
    if (len < 4) {
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.body_length, kBodyLength, body, 0, len);
        return;
    }
    const gint32 selector = tvb_get_ntohil(body, 0);
    proto_item *sel = proto_tree_add_item(tree, rovuzozivoze_hf.selector, body, 0, 4, ENC_BIG_ENDIAN);
    wmem_strbuf_append_printf(info, " %d", selector);
    /* A selector out of range does not change the layout, so it is flagged under its own item and
       decoding goes on. */
    if (selector < SELECTOR_MIN || selector > SELECTOR_MAX)
        rovuzozivoze_flag(proto_item_add_subtree(sel, ett_rovuzozivoze), pinfo, &rovuzozivoze_ei.selector,
                          "selector outside 1..8", body, 0, 4);
    int offset = 4;
    for (int t = 0; t < 3; ++t) {
        /* Offset never passes len here, so the flagged remainder is 0 or 1 byte. */
        if (offset + 2 > len) {
            rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.body_length, kBodyLength, body, offset, len - offset);
            return;
        }
        const int n = tvb_get_ntohs(body, offset);
        /* Added before the overrun check, so that the flag has this item to hang under. */
        proto_item *len_item = proto_tree_add_item(tree, rovuzozivoze_hf.text_length[t], body, offset, 2, ENC_BIG_ENDIAN);
        offset += 2;
        /* With len 15, offset 6 and n 20, 26 exceeds 15: the flag marks bytes 4 and 5, and the 9
           bytes left are shown raw, since no later field can be located. */
        if (offset + n > len) {
            rovuzozivoze_flag(proto_item_add_subtree(len_item, ett_rovuzozivoze), pinfo, &rovuzozivoze_ei.text_overrun,
                              "text length overruns the body", body, offset - 2, 2);
            if (offset < len) proto_tree_add_item(tree, rovuzozivoze_hf.body, body, offset, len - offset, ENC_NA);
            return;
        }
        /* Lives in the packet's pool, which frees it. */
        wmem_strbuf_t *text = wmem_strbuf_new(pinfo->pool, "");
        append_quoted(text, body, offset, n);
        /* An empty text is still a field (length 0), so filters can ask for it. */
        proto_tree_add_bytes_format(tree, rovuzozivoze_hf.text[t], body, offset, n, NULL, "Text %d: %s", t + 1,
                                    wmem_strbuf_get_str(text));
        wmem_strbuf_append_printf(info, " %s", wmem_strbuf_get_str(text));
        offset += n;
    }
    if (offset + 2 > len) {
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.body_length, kBodyLength, body, offset, len - offset);
        return;
    }
    proto_tree_add_item(tree, rovuzozivoze_hf.byte1, body, offset, 1, ENC_NA);
    proto_tree_add_item(tree, rovuzozivoze_hf.byte2, body, offset + 1, 1, ENC_NA);
    wmem_strbuf_append_printf(info, " %u %u", tvb_get_guint8(body, offset), tvb_get_guint8(body, offset + 1));
    offset += 2;
    /* Surplus bytes are flagged only after all fields are shown: fields ending at 15 in a body of
       17 flag the last 2. */
    if (offset < len)
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.body_length, kBodyLength, body, offset, len - offset);
}

static void dissect_test_send(tvbuff_t *body, packet_info *pinfo, proto_tree *tree, wmem_strbuf_t *info) {
    const int len = (int)tvb_reported_length(body);
    if (len != TEST_SEND_BODY_LEN) {
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.body_length, kBodyLength, body, 0, len);
        if (len > 0) proto_tree_add_item(tree, rovuzozivoze_hf.body, body, 0, len, ENC_NA);
        return;
    }
    /* The exact size check above keeps the last read, bytes 12 to 15, inside the body. */
    for (int i = 0; i < 4; ++i) {
        proto_tree_add_item(tree, rovuzozivoze_hf.value_n[i], body, i * 4, 4, ENC_BIG_ENDIAN);
        wmem_strbuf_append_printf(info, " %d", tvb_get_ntohil(body, i * 4));
    }
}

static void dissect_reply(tvbuff_t *body, packet_info *pinfo, proto_tree *tree, tvbuff_t *frame, wmem_strbuf_t *info) {
    const int len = (int)tvb_reported_length(body);
    if (len != REPLY_BODY_LEN) {
        /* Marks the length field in the header, hence the frame parameter; an empty body would
           have no bytes to highlight. */
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.reply_length, "reply body length not 4", frame, 4, 2);
        wmem_strbuf_append_printf(info, "reply, body length %d", len);
        if (len > 0) proto_tree_add_item(tree, rovuzozivoze_hf.body, body, 0, len, ENC_NA);
        return;
    }
    proto_tree_add_item(tree, rovuzozivoze_hf.value, body, 0, 4, ENC_BIG_ENDIAN);
    wmem_strbuf_append_printf(info, "reply %d", tvb_get_ntohil(body, 0));
}

void rovuzozivoze_dissect_frame(tvbuff_t *frame, packet_info *pinfo, proto_tree *tree, gboolean request,
                                wmem_strbuf_t *info) {
    const guint32 type = tvb_get_ntohl(frame, 0);
    const char *name = try_val_to_str(type, rovuzozivoze_type_names);
    proto_tree_add_item(tree, rovuzozivoze_hf.type, frame, 0, 4, ENC_BIG_ENDIAN);
    proto_tree_add_item(tree, rovuzozivoze_hf.length, frame, 4, 2, ENC_BIG_ENDIAN);
    /* The header's length is displayed but does not bound the body, so the caller must pass
       exactly one frame of at least 6 bytes. Body offsets start at 0: body byte 4 is frame byte
       10. */
    tvbuff_t *body = tvb_new_subset_remaining(frame, ROVUZOZIVOZE_HEADER_LEN);
    /* Replies share one layout whatever their type, so direction is tested first. */
    if (!request) {
        dissect_reply(body, pinfo, tree, frame, info);
    } else if (type == ROVUZOZIVOZE_TYPE_REMOTE_REQ) {
        /* The name goes in before the body is decoded, because the decoder appends its values
           after it, each with a leading space. */
        wmem_strbuf_append(info, name);
        dissect_remote_req(body, pinfo, tree, info);
    } else if (type == ROVUZOZIVOZE_TYPE_TEST_SEND) {
        wmem_strbuf_append(info, name);
        dissect_test_send(body, pinfo, tree, info);
    } else {
        wmem_strbuf_append_printf(info, "type %u", type);
    }
    /* A type added to the names table without a branch above would count as known, and its request
       body would not be shown. */
    if (!name) {
        rovuzozivoze_flag(tree, pinfo, &rovuzozivoze_ei.unknown_type, "unknown frame type", frame, 0, 4);
        /* A reply's body was already added by dissect_reply, so only requests need the raw bytes
           here. */
        if (request && tvb_reported_length(body) > 0)
            proto_tree_add_item(tree, rovuzozivoze_hf.body, body, 0, -1, ENC_NA);
    }
}
