-- SPDX-License-Identifier: MIT
-- Wireshark/tshark dissector for the rovuzozivoze simulation service.
--
-- One TCP connection carries one request from its initiator and one reply
-- from the service. Every frame is a 6-byte header (type, 4 bytes; body
-- length, 2 bytes; big-endian) and a body. Load it with
--   tshark -X lua_script:rovuzozivoze.lua ...
-- or copy it into Wireshark's Lua plugin folder.

-- Loaded twice (installed, and again with -X lua_script:), the second copy
-- stands down instead of failing on the protocol's name.
local loaded, earlier = pcall(Dissector.get, "rovuzozivoze")
if loaded and earlier then return end

local proto = Proto("rovuzozivoze", "rovuzozivoze simulation service")

local HEADER_LEN = 6
local REPLY_BODY_LEN = 4
local TEST_SEND_BODY_LEN = 16
local REMOTE_REQ_FIXED_LEN = 12 -- selector, three text lengths, two bytes
local SELECTOR_MIN, SELECTOR_MAX = 1, 8

local TYPE_REMOTE_REQ = 1
local TYPE_TEST_SEND = 2
local type_names = { [TYPE_REMOTE_REQ] = "remote request", [TYPE_TEST_SEND] = "test-send" }

local f = {
    type = ProtoField.uint32("rovuzozivoze.type", "Type", base.DEC, type_names),
    length = ProtoField.uint16("rovuzozivoze.length", "Body length", base.DEC),
    direction = ProtoField.string("rovuzozivoze.direction", "Direction"),
    selector = ProtoField.int32("rovuzozivoze.selector", "Selector", base.DEC),
    text1_length = ProtoField.uint16("rovuzozivoze.text1.length", "Text 1 length", base.DEC),
    text1 = ProtoField.bytes("rovuzozivoze.text1", "Text 1"),
    text2_length = ProtoField.uint16("rovuzozivoze.text2.length", "Text 2 length", base.DEC),
    text2 = ProtoField.bytes("rovuzozivoze.text2", "Text 2"),
    text3_length = ProtoField.uint16("rovuzozivoze.text3.length", "Text 3 length", base.DEC),
    text3 = ProtoField.bytes("rovuzozivoze.text3", "Text 3"),
    byte1 = ProtoField.uint8("rovuzozivoze.byte1", "Byte 1", base.DEC_HEX),
    byte2 = ProtoField.uint8("rovuzozivoze.byte2", "Byte 2", base.DEC_HEX),
    value1 = ProtoField.int32("rovuzozivoze.value1", "Value 1", base.DEC),
    value2 = ProtoField.int32("rovuzozivoze.value2", "Value 2", base.DEC),
    value3 = ProtoField.int32("rovuzozivoze.value3", "Value 3", base.DEC),
    value4 = ProtoField.int32("rovuzozivoze.value4", "Value 4", base.DEC),
    value = ProtoField.int32("rovuzozivoze.value", "Value", base.DEC),
    body = ProtoField.bytes("rovuzozivoze.body", "Undecoded body"),
    trailing = ProtoField.bytes("rovuzozivoze.trailing", "Bytes after the frame"),
    reply_in = ProtoField.framenum("rovuzozivoze.reply_in", "Reply in", base.NONE, frametype.RESPONSE),
    request_in = ProtoField.framenum("rovuzozivoze.request_in", "Request in", base.NONE, frametype.REQUEST),
    time = ProtoField.relative_time("rovuzozivoze.time", "Time between request and reply"),
    began_in = ProtoField.framenum("rovuzozivoze.began_in", "Unfinished frame began in", base.NONE),
    received = ProtoField.uint32("rovuzozivoze.received", "Bytes of the frame received", base.DEC),
    malformed = ProtoField.string("rovuzozivoze.malformed", "Malformed"),
}
proto.fields = f

-- Each malformed shape: the value of rovuzozivoze.malformed and its own
-- expert-info item.
local function malformed_kind(name, value, summary)
    return {
        value = value,
        expert = ProtoExpert.new("rovuzozivoze.malformed." .. name, summary,
                                 expert.group.MALFORMED, expert.severity.ERROR),
    }
end
local bad = {
    reply_length = malformed_kind("reply_length", "reply body length not 4", "Reply body length is not 4"),
    cut_short = malformed_kind("cut_short", "connection closed inside the frame",
                               "Connection closed before the frame was complete"),
    text_overrun = malformed_kind("text_overrun", "text length overruns the body",
                                  "Text length runs past the end of the body"),
    trailing = malformed_kind("trailing", "bytes after the frame", "Bytes after the connection's frame"),
    selector = malformed_kind("selector", "selector outside 1..8", "Selector outside 1..8"),
    unknown_type = malformed_kind("unknown_type", "unknown frame type", "Unknown frame type"),
    body_length = malformed_kind("body_length", "body length does not fit the type",
                                 "Body length does not fit the frame type"),
}
local type_mismatch = ProtoExpert.new("rovuzozivoze.type_mismatch", "Reply type differs from the request type",
                                      expert.group.SEQUENCE, expert.severity.WARN)
local experts = { type_mismatch }
for _, kind in pairs(bad) do experts[#experts + 1] = kind.expert end
proto.experts = experts

proto.prefs.port = Pref.uint("TCP port", 47001, "TCP port of the simulation service")

-- Only the close check reads TCP's fields; frames are tracked from pinfo
-- alone, since the first of tshark's two passes builds no tree to read.
local f_tcp_fin = Field.new("tcp.flags.fin")
local f_tcp_rst = Field.new("tcp.flags.reset")

-- Per connection (both endpoints), filled on the first pass and read on
-- every pass:
--   first_side   the side that sent the first bytes (the initiator)
--   decisions    what each dissector call found, keyed by call_key
--   frames       side -> the side's one frame {number, type, time}
--   pending      side -> its unfinished frame {began_in, have, length, type}
--   cut          the FIN/RST frame that left a frame unfinished
local streams = {}

function proto.init()
    streams = {}
end

local function endpoint(addr, port)
    return tostring(addr) .. ":" .. tostring(port)
end

-- The connection's two endpoints, the same from either side.
local function stream_id(pinfo)
    local a, b = endpoint(pinfo.src, pinfo.src_port), endpoint(pinfo.dst, pinfo.dst_port)
    if b < a then a, b = b, a end
    return a .. " " .. b
end

local function stream_state(pinfo)
    local id = stream_id(pinfo)
    local st = streams[id]
    if not st then
        st = { decisions = {}, frames = {}, pending = {} }
        streams[id] = st
    end
    return st
end

local function side_of(pinfo)
    return endpoint(pinfo.src, pinfo.src_port)
end

-- A request goes to the service's port (the one the port table or Decode As
-- matched); when both ends use it, the connection's first speaker is the
-- requester, since the service never speaks first.
local function is_request(pinfo, st, side)
    local port = pinfo.match_uint
    if port and port ~= 0 and pinfo.src_port ~= pinfo.dst_port then
        if pinfo.dst_port == port then return true end
        if pinfo.src_port == port then return false end
    end
    return st.first_side == side
end

-- Texts are bytes in the sender's code page: printable ASCII is shown as it
-- is, everything else escaped, so no byte is hidden or transcoded.
local escapes = { [0x22] = '\\"', [0x5C] = "\\\\", [0x09] = "\\t", [0x0A] = "\\n", [0x0D] = "\\r" }
local function quoted(range)
    if not range or range:len() == 0 then return '""' end
    local raw = range:raw()
    local out = {}
    for i = 1, #raw do
        local b = raw:byte(i)
        if escapes[b] then
            out[#out + 1] = escapes[b]
        elseif b >= 0x20 and b < 0x7F then
            out[#out + 1] = string.char(b)
        else
            out[#out + 1] = string.format("\\x%02X", b)
        end
    end
    return '"' .. table.concat(out) .. '"'
end

local function flag(tree, kind, range, text)
    local item = tree:add(f.malformed, kind.value):set_generated()
    if range then
        item:add_tvb_expert_info(kind.expert, range, text)
    else
        item:add_proto_expert_info(kind.expert, text)
    end
end

local function range_or_nil(tvb, offset, len)
    if len <= 0 then return nil end
    return tvb(offset, len)
end

-- The remote request's body: selector, three text fields, byte1, byte2.
-- Returns the Info words; stops (and flags) where a field leaves the body.
local function dissect_remote_req(body, tree)
    local words = {}
    local len = body:len()
    if len < 4 then
        flag(tree, bad.body_length, range_or_nil(body, 0, len),
             string.format("Body length %d is too short for a remote request's selector (4 bytes; a whole body has at least %d)",
                           len, REMOTE_REQ_FIXED_LEN))
        return words
    end
    local selector = body(0, 4):int()
    local sel_item = tree:add(f.selector, body(0, 4))
    words[#words + 1] = tostring(selector)
    if selector < SELECTOR_MIN or selector > SELECTOR_MAX then
        flag(sel_item, bad.selector, body(0, 4), string.format("Selector %d is outside 1..8", selector))
    end
    local offset = 4
    local text_fields = { { f.text1_length, f.text1, 1 }, { f.text2_length, f.text2, 2 }, { f.text3_length, f.text3, 3 } }
    for _, tf in ipairs(text_fields) do
        if offset + 2 > len then
            flag(tree, bad.body_length, range_or_nil(body, offset, len - offset),
                 string.format("The body ends before the length of text %d", tf[3]))
            return words
        end
        local n = body(offset, 2):uint()
        local len_item = tree:add(tf[1], body(offset, 2))
        offset = offset + 2
        if offset + n > len then
            flag(len_item, bad.text_overrun, body(offset - 2, 2),
                 string.format("Text %d length %d runs past the end of the body (%d bytes left)", tf[3], n, len - offset))
            if offset < len then tree:add(f.body, body(offset)) end
            return words
        end
        local range = range_or_nil(body, offset, n)
        local text = quoted(range)
        if range then
            tree:add(tf[2], range):set_text(string.format("Text %d: %s", tf[3], text))
        else
            -- An empty text has no bytes to point at, only its label.
            tree:add(body(offset - 2, 2), string.format("Text %d: %s", tf[3], text))
        end
        words[#words + 1] = text
        offset = offset + n
    end
    if offset + 2 > len then
        flag(tree, bad.body_length, range_or_nil(body, offset, len - offset), "The body ends before byte1 and byte2")
        return words
    end
    tree:add(f.byte1, body(offset, 1))
    tree:add(f.byte2, body(offset + 1, 1))
    words[#words + 1] = tostring(body(offset, 1):uint())
    words[#words + 1] = tostring(body(offset + 1, 1):uint())
    offset = offset + 2
    if offset < len then
        flag(tree, bad.body_length, body(offset),
             string.format("%d bytes in the body after byte2 (body length %d, the fields need %d)", len - offset, len, offset))
    end
    return words
end

local function dissect_test_send(body, tree)
    local words = {}
    local len = body:len()
    if len ~= TEST_SEND_BODY_LEN then
        flag(tree, bad.body_length, range_or_nil(body, 0, len),
             string.format("Test-send body length is %d, not %d", len, TEST_SEND_BODY_LEN))
        if len > 0 then tree:add(f.body, body()) end
        return words
    end
    local value_fields = { f.value1, f.value2, f.value3, f.value4 }
    for i, vf in ipairs(value_fields) do
        tree:add(vf, body((i - 1) * 4, 4))
        words[#words + 1] = tostring(body((i - 1) * 4, 4):int())
    end
    return words
end

-- The request/reply link, both ways, once both are known.
local function add_link(tree, st, request, this_side)
    local mine = st.frames[this_side]
    local other
    for side, fr in pairs(st.frames) do
        if side ~= this_side then other = fr end
    end
    if not mine or not other then return end
    local req, rep = mine, other
    if not request then req, rep = other, mine end
    if request then
        tree:add(f.reply_in, rep.number):set_generated()
    else
        tree:add(f.request_in, req.number):set_generated()
    end
    local gap = rep.time - req.time
    local secs = math.floor(gap)
    tree:add(f.time, NSTime(secs, math.floor((gap - secs) * 1e9 + 0.5))):set_generated()
    if not request and rep.type ~= req.type then
        tree:add_proto_expert_info(type_mismatch,
            string.format("Reply type %d answers a request of type %d", rep.type, req.type))
    end
end

-- One complete frame: header and body. Returns its Info text.
local function dissect_frame(tvb, pinfo, tree, st, side, request)
    local ftype = tvb(0, 4):uint()
    local blen = tvb(4, 2):uint()
    local subtree = tree:add(proto, tvb())
    subtree:add(f.type, tvb(0, 4))
    subtree:add(f.length, tvb(4, 2))
    subtree:add(f.direction, request and "request" or "reply"):set_generated()
    local body = tvb(HEADER_LEN, blen):tvb()
    local name = type_names[ftype] or string.format("type %d", ftype)
    local info
    if not request then
        info = "reply"
        if blen ~= REPLY_BODY_LEN then
            flag(subtree, bad.reply_length, tvb(4, 2), string.format("Reply body length is %d, not 4", blen))
            info = string.format("reply, body length %d", blen)
            if blen > 0 then subtree:add(f.body, body()) end
        else
            subtree:add(f.value, body(0, 4))
            info = "reply " .. tostring(body(0, 4):int())
        end
        if not type_names[ftype] then
            flag(subtree, bad.unknown_type, tvb(0, 4), string.format("Unknown frame type %d", ftype))
        end
    else
        local words
        if ftype == TYPE_REMOTE_REQ then
            words = dissect_remote_req(body, subtree)
        elseif ftype == TYPE_TEST_SEND then
            words = dissect_test_send(body, subtree)
        else
            flag(subtree, bad.unknown_type, tvb(0, 4), string.format("Unknown frame type %d", ftype))
            if blen > 0 then subtree:add(f.body, body()) end
            words = {}
        end
        info = name
        if #words > 0 then info = info .. " " .. table.concat(words, " ") end
    end
    subtree:append_text(", " .. info)
    add_link(subtree, st, request, side)
    return info
end

-- A key naming one dissector call and offset, the same on every pass.
local function call_key(tvb, pinfo, offset)
    return string.format("%d:%d:%d:%d", pinfo.number, tvb:offset(), tvb:len(), offset)
end

-- What to do at `offset`: "frame" with its size, "trailing", or "more" (with
-- the announced body length once the header is complete). Decided on
-- the first pass; later passes replay the decision.
local function decide(tvb, pinfo, st, side, offset, request)
    local key = call_key(tvb, pinfo, offset)
    local d = st.decisions[key]
    if d then return d end
    local avail = tvb:len() - offset
    if st.frames[side] then
        d = { what = "trailing" }
    elseif avail < HEADER_LEN then
        d = { what = "more" }
    else
        local need = HEADER_LEN + tvb(offset + 4, 2):uint()
        if avail < need then
            d = { what = "more", length = need - HEADER_LEN }
        else
            d = { what = "frame", size = need }
        end
    end
    if pinfo.visited then return d end
    st.decisions[key] = d
    if d.what == "more" then
        local p = st.pending[side]
        if not p then
            p = { began_in = pinfo.number, request = request }
            st.pending[side] = p
        end
        p.have = avail
        p.length = d.length
        p.type = avail >= 4 and tvb(offset, 4):uint() or nil
    elseif d.what == "frame" then
        st.pending[side] = nil
        st.frames[side] = { number = pinfo.number, type = tvb(offset, 4):uint(), time = pinfo.rel_ts }
    end
    return d
end

function proto.dissector(tvb, pinfo, tree)
    local st = stream_state(pinfo)
    local side = side_of(pinfo)
    if not st.first_side and not pinfo.visited then st.first_side = side end
    local request = is_request(pinfo, st, side)
    local infos = {}
    local offset = 0
    local len = tvb:len()
    while offset < len do
        local d = decide(tvb, pinfo, st, side, offset, request)
        if d.what == "more" then
            pinfo.desegment_offset = offset
            -- One segment at a time, not the count missing, so that every
            -- piece comes here and a cut-short frame's size is known.
            pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
            break
        end
        pinfo.cols.protocol = "rovuzozivoze"
        if d.what == "trailing" then
            local subtree = tree:add(proto, tvb(offset))
            subtree:add(f.direction, request and "request" or "reply"):set_generated()
            subtree:add(f.trailing, tvb(offset))
            flag(subtree, bad.trailing, tvb(offset),
                 string.format("%d bytes after the connection's one %s frame", len - offset, request and "request" or "reply"))
            infos[#infos + 1] = string.format("%d bytes after the frame", len - offset)
            offset = len
        else
            infos[#infos + 1] = dissect_frame(tvb(offset, d.size):tvb(), pinfo, tree, st, side, request)
            offset = offset + d.size
        end
    end
    if #infos > 0 then pinfo.cols.info = table.concat(infos, "; ") end
    return len
end

-- A FIN or RST while a frame is unfinished marks that frame cut short; the
-- flag goes on the FIN/RST frame, where the cut becomes known. TCP's flags
-- are only readable where a tree is built: live and on tshark's second pass
-- (-2), by which time `pending` holds exactly the frames never finished.
local closer = Proto("rovuzozivoze_close", "rovuzozivoze connection close check")

local function find_cut(st, pinfo)
    if st.cut then
        if st.cut.number == pinfo.number then return st.cut end
        return nil
    end
    local fin, rst = f_tcp_fin(), f_tcp_rst()
    local by_rst = rst and rst.value
    if not ((fin and fin.value) or by_rst) then return nil end
    local closing_side = side_of(pinfo)
    for side, p in pairs(st.pending) do
        if p.began_in <= pinfo.number and (by_rst or side == closing_side) then
            st.cut = { number = pinfo.number, pending = p, side = side }
            return st.cut
        end
    end
    return nil
end

function closer.dissector(tvb, pinfo, tree)
    -- Runs on every frame of every capture: out at once when there is nothing to check.
    if next(streams) == nil then return end
    local st = streams[stream_id(pinfo)]
    if not st or (not st.cut and next(st.pending) == nil) then return end
    local cut = find_cut(st, pinfo)
    if not cut then return end
    local p = cut.pending
    local request = p.request
    local subtree = tree:add(proto)
    if p.type then subtree:add(f.type, p.type):set_generated() end
    if p.length then subtree:add(f.length, p.length):set_generated() end
    subtree:add(f.direction, request and "request" or "reply"):set_generated()
    subtree:add(f.began_in, p.began_in):set_generated()
    subtree:add(f.received, p.have):set_generated()
    local what
    if p.length then
        what = string.format("a frame of %d bytes", HEADER_LEN + p.length)
    else
        what = "the 6-byte header"
    end
    flag(subtree, bad.cut_short, nil, string.format("The connection closed %d bytes into %s (begun in frame %d)",
                                                    p.have, what, p.began_in))
    local dir = request and "request" or "reply"
    subtree:append_text(", unfinished " .. dir)
    pinfo.cols.protocol = "rovuzozivoze"
    pinfo.cols.info:append(string.format(" [%s cut short after %d bytes]", dir, p.have))
end
register_postdissector(closer)

local tcp_port_table = DissectorTable.get("tcp.port")
local registered_port = 0

local function register_port()
    if registered_port ~= 0 then tcp_port_table:remove(registered_port, proto) end
    registered_port = proto.prefs.port
    if registered_port ~= 0 then tcp_port_table:add(registered_port, proto) end
end

function proto.prefs_changed()
    if proto.prefs.port ~= registered_port then register_port() end
end

register_port()
tcp_port_table:add_for_decode_as(proto)
