/* SPDX-License-Identifier: MIT */
#include "fields.h"

/* Declares to Wireshark the protocol, its display fields, its subtree and its expert items, and
   holds the ids that the dissecting code passes back when it adds them to a packet's tree. The
   tables carry the addresses of these ids, and registration writes the assigned numbers through
   them. The protocol comes first, since the fields and expert items are registered under its id.
   Until rovuzozivoze_register_fields has run, none of the ids can be used. */
int proto_rovuzozivoze = -1;
/* One subtree type serves both whole frames and the frames a close left unfinished. Wireshark
   remembers open or closed per type, so expanding one expands the others too. */
int ett_rovuzozivoze = -1;
/* Starts as zeros and is filled by registration. The three texts and the four values are arrays
   counted from 0, so text[0] is "Text 1" and value_n[3] is "Value 4". */
struct rovuzozivoze_hf rovuzozivoze_hf;
/* Filled by registration like the field ids. Code that flags a problem passes the address of a
   member, not a number. */
struct rovuzozivoze_ei rovuzozivoze_ei;

/* The type field looks its number up here to show a name beside it. The {0, NULL} row ends the
   search and must stay last; a type without a row is still shown by number. */
const value_string rovuzozivoze_type_names[] = {
    {ROVUZOZIVOZE_TYPE_REMOTE_REQ, "remote request"},
    {ROVUZOZIVOZE_TYPE_TEST_SEND, "test-send"},
    {0, NULL},
};

/* Must run before the preferences, ports and closes are registered, because they take the
   protocol's id; rovuzozivoze_register calls it first. A new field needs a member in the id struct
   and a row here, with a filter name that begins with "rovuzozivoze.". The field type decides how
   bytes read: value 4 is signed, so ff ff ff ff shows as -1 and not 4294967295. The texts are
   plain bytes, since the capture does not tell the sender's code page. FT_FRAMENUM fields become
   links to the packet they name. */
void rovuzozivoze_register_fields(void) {
    /* The registered array is kept by Wireshark: static. */
    static hf_register_info hf[] = {
        {&rovuzozivoze_hf.type, {"Type", "rovuzozivoze.type", FT_UINT32, BASE_DEC, VALS(rovuzozivoze_type_names), 0,
                                 "Frame type: 1 remote request, 2 test-send; a reply repeats its request's", HFILL}},
        {&rovuzozivoze_hf.length, {"Body length", "rovuzozivoze.length", FT_UINT16, BASE_DEC, NULL, 0,
                                   "Bytes of the body after the 6-byte header", HFILL}},
        {&rovuzozivoze_hf.direction, {"Direction", "rovuzozivoze.direction", FT_STRING, BASE_NONE, NULL, 0,
                                      "\"request\" towards the service's port, \"reply\" from it", HFILL}},
        {&rovuzozivoze_hf.selector, {"Selector", "rovuzozivoze.selector", FT_INT32, BASE_DEC, NULL, 0,
                                     "Remote request: which computation, 1 to 8", HFILL}},
        {&rovuzozivoze_hf.text_length[0], {"Text 1 length", "rovuzozivoze.text1.length", FT_UINT16, BASE_DEC, NULL, 0,
                                           "Remote request: bytes of text 1", HFILL}},
        {&rovuzozivoze_hf.text[0], {"Text 1", "rovuzozivoze.text1", FT_BYTES, BASE_NONE, NULL, 0,
                                    "Remote request: text 1, bytes in the sender's code page (may be empty)", HFILL}},
        {&rovuzozivoze_hf.text_length[1], {"Text 2 length", "rovuzozivoze.text2.length", FT_UINT16, BASE_DEC, NULL, 0,
                                           "Remote request: bytes of text 2", HFILL}},
        {&rovuzozivoze_hf.text[1], {"Text 2", "rovuzozivoze.text2", FT_BYTES, BASE_NONE, NULL, 0,
                                    "Remote request: text 2, bytes in the sender's code page (may be empty)", HFILL}},
        {&rovuzozivoze_hf.text_length[2], {"Text 3 length", "rovuzozivoze.text3.length", FT_UINT16, BASE_DEC, NULL, 0,
                                           "Remote request: bytes of text 3", HFILL}},
        {&rovuzozivoze_hf.text[2], {"Text 3", "rovuzozivoze.text3", FT_BYTES, BASE_NONE, NULL, 0,
                                    "Remote request: text 3, bytes in the sender's code page (may be empty)", HFILL}},
        {&rovuzozivoze_hf.byte1, {"Byte 1", "rovuzozivoze.byte1", FT_UINT8, BASE_DEC_HEX, NULL, 0,
                                  "Remote request: the first single-byte argument", HFILL}},
        {&rovuzozivoze_hf.byte2, {"Byte 2", "rovuzozivoze.byte2", FT_UINT8, BASE_DEC_HEX, NULL, 0,
                                  "Remote request: the second single-byte argument", HFILL}},
        {&rovuzozivoze_hf.value_n[0], {"Value 1", "rovuzozivoze.value1", FT_INT32, BASE_DEC, NULL, 0,
                                       "Test-send: the first of four values", HFILL}},
        {&rovuzozivoze_hf.value_n[1], {"Value 2", "rovuzozivoze.value2", FT_INT32, BASE_DEC, NULL, 0,
                                       "Test-send: the second of four values", HFILL}},
        {&rovuzozivoze_hf.value_n[2], {"Value 3", "rovuzozivoze.value3", FT_INT32, BASE_DEC, NULL, 0,
                                       "Test-send: the third of four values", HFILL}},
        {&rovuzozivoze_hf.value_n[3], {"Value 4", "rovuzozivoze.value4", FT_INT32, BASE_DEC, NULL, 0,
                                       "Test-send: the fourth of four values", HFILL}},
        {&rovuzozivoze_hf.value, {"Value", "rovuzozivoze.value", FT_INT32, BASE_DEC, NULL, 0,
                                  "Reply: the service's answer", HFILL}},
        {&rovuzozivoze_hf.body, {"Undecoded body", "rovuzozivoze.body", FT_BYTES, BASE_NONE, NULL, 0,
                                 "Body bytes that no field of the frame type accounts for", HFILL}},
        {&rovuzozivoze_hf.trailing, {"Bytes after the frame", "rovuzozivoze.trailing", FT_BYTES, BASE_NONE, NULL, 0,
                                     "Bytes a side sent after its connection's one frame", HFILL}},
        {&rovuzozivoze_hf.reply_in, {"Reply in", "rovuzozivoze.reply_in", FT_FRAMENUM, BASE_NONE,
                                     FRAMENUM_TYPE(FT_FRAMENUM_RESPONSE), 0, "The packet that completes the reply", HFILL}},
        {&rovuzozivoze_hf.request_in, {"Request in", "rovuzozivoze.request_in", FT_FRAMENUM, BASE_NONE,
                                       FRAMENUM_TYPE(FT_FRAMENUM_REQUEST), 0, "The packet that completes the request", HFILL}},
        {&rovuzozivoze_hf.time, {"Time between request and reply", "rovuzozivoze.time", FT_RELATIVE_TIME, BASE_NONE, NULL, 0,
                                 "From the packet completing the request to the one completing the reply", HFILL}},
        {&rovuzozivoze_hf.began_in, {"Unfinished frame began in", "rovuzozivoze.began_in", FT_FRAMENUM, BASE_NONE, NULL, 0,
                                     "The packet with the first bytes of a frame the connection closed inside", HFILL}},
        {&rovuzozivoze_hf.received, {"Bytes of the frame received", "rovuzozivoze.received", FT_UINT32, BASE_DEC, NULL, 0,
                                     "How much of an unfinished frame arrived before the close", HFILL}},
        {&rovuzozivoze_hf.not_captured, {"Bytes not captured", "rovuzozivoze.not_captured", FT_UINT32, BASE_DEC, NULL, 0,
                                         "Bytes of the segment beyond the capture's snapshot length: "
                                         "sent, but not in the capture file", HFILL}},
        {&rovuzozivoze_hf.malformed, {"Malformed", "rovuzozivoze.malformed", FT_STRING, BASE_NONE, NULL, 0,
                                      "What is wrong with the frame, as a short fixed text", HFILL}},
    };
    /* Holds addresses rather than values, so that registration can write the subtree's index back.
       A further subtree type needs its own entry here. */
    static gint *ett[] = {&ett_rovuzozivoze};
    /* Static because Wireshark keeps pointers to these rows. Faults in what was sent are errors in
       the malformed group; a reply of another type is only a sequence warning, and bytes lost to
       the snapshot length only a note, as the sender did nothing wrong there. Filter names share
       one space with the fields: rovuzozivoze.not_captured is already a field, so the expert item
       for it is called rovuzozivoze.snapshot_length. */
    static ei_register_info ei[] = {
        {&rovuzozivoze_ei.reply_length, {"rovuzozivoze.malformed.reply_length", PI_MALFORMED, PI_ERROR,
                                         "Reply body length is not 4", EXPFILL}},
        {&rovuzozivoze_ei.cut_short, {"rovuzozivoze.malformed.cut_short", PI_MALFORMED, PI_ERROR,
                                      "Connection closed before the frame was complete", EXPFILL}},
        {&rovuzozivoze_ei.text_overrun, {"rovuzozivoze.malformed.text_overrun", PI_MALFORMED, PI_ERROR,
                                         "Text length runs past the end of the body", EXPFILL}},
        {&rovuzozivoze_ei.trailing, {"rovuzozivoze.malformed.trailing", PI_MALFORMED, PI_ERROR,
                                     "Bytes after the connection's frame", EXPFILL}},
        {&rovuzozivoze_ei.selector, {"rovuzozivoze.malformed.selector", PI_MALFORMED, PI_ERROR,
                                     "Selector outside 1..8", EXPFILL}},
        {&rovuzozivoze_ei.unknown_type, {"rovuzozivoze.malformed.unknown_type", PI_MALFORMED, PI_ERROR,
                                         "Unknown frame type", EXPFILL}},
        {&rovuzozivoze_ei.body_length, {"rovuzozivoze.malformed.body_length", PI_MALFORMED, PI_ERROR,
                                        "Body length does not fit the frame type", EXPFILL}},
        {&rovuzozivoze_ei.type_mismatch, {"rovuzozivoze.type_mismatch", PI_SEQUENCE, PI_WARN,
                                          "Reply type differs from the request type", EXPFILL}},
        {&rovuzozivoze_ei.not_captured, {"rovuzozivoze.snapshot_length", PI_UNDECODED, PI_NOTE,
                                         "Frame not all in the capture (snapshot length)", EXPFILL}},
    };
    /* The arguments are the full name, the short name and the display filter name. The last is the
       prefix of the field names above, and each must be unique among Wireshark's protocols. */
    proto_rovuzozivoze = proto_register_protocol("rovuzozivoze simulation service", "rovuzozivoze", "rovuzozivoze");
    /* array_length takes the count from the table itself, so an added row is registered without
       another change. */
    proto_register_field_array(proto_rovuzozivoze, hf, array_length(hf));
    proto_register_subtree_array(ett, array_length(ett));
    /* Expert items hang on a module of their own, made here from the protocol's id; this is why
       the protocol has to be registered by now. */
    expert_register_field_array(expert_register_protocol(proto_rovuzozivoze), ei, array_length(ei));
}
