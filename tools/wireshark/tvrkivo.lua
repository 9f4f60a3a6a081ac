-- Wireshark dissector for the Kivo unit protocol: one request, reply or notification per UDP datagram.
--
-- A message is a header (version 0: 6 bytes, version 1: 8 bytes, little-endian fields) followed by a
-- body of byte or word elements. Hosts send read requests (header only) and writes (header and data);
-- the unit answers a read with the request's header and the data, and reports an armed interrupt with a
-- notification on its interrupt port, the port above its data port.
--
-- Load it with `tshark -X lua_script:tvrkivo.lua` or copy it into Wireshark's personal plugins folder.
-- Preference tvrkivo.data_port (default 5459) names the data port; a heuristic finds the protocol on
-- any other UDP port.

local band = bit32 and bit32.band or bit.band

local proto = Proto("tvrkivo", "Kivo unit protocol")

local MSG_READ_REQUEST = 1
local MSG_READ_REPLY = 2
local MSG_WRITE = 3
local MSG_NOTIFICATION = 4

local message_names = {
  [MSG_READ_REQUEST] = "Read request",
  [MSG_READ_REPLY] = "Read reply",
  [MSG_WRITE] = "Write request",
  [MSG_NOTIFICATION] = "Interrupt notification",
}

local module_names = {
  [0] = "Module 0", [1] = "Module 1", [2] = "Module 2", [3] = "Module 3",
  [4] = "Global register bank (module 4)", [5] = "Module 5", [6] = "Module 6", [7] = "Module 7",
}

local CMD_VERSION = 0xE000
local CMD_UNUSED = 0x1F80
local CMD_CLEAR_EOM = 0x0040
local CMD_INTERRUPT = 0x0020
local CMD_WORD = 0x0010
local CMD_WRITE = 0x0008
local CMD_MODULE = 0x0007

local f = {
  message = ProtoField.uint8("tvrkivo.message", "Message", base.DEC, message_names),
  version = ProtoField.uint8("tvrkivo.version", "Header version", base.DEC),
  cmd = ProtoField.uint16("tvrkivo.cmd", "Command", base.HEX),
  cmd_version = ProtoField.uint16("tvrkivo.cmd.version", "Version bits", base.DEC, nil, CMD_VERSION),
  cmd_unused = ProtoField.uint16("tvrkivo.cmd.unused", "Unused bits", base.HEX, nil, CMD_UNUSED),
  cmd_clear_eom = ProtoField.bool("tvrkivo.cmd.clear_eom", "Clear end-of-message status", 16, nil, CMD_CLEAR_EOM),
  cmd_interrupt = ProtoField.bool("tvrkivo.cmd.interrupt", "Interrupt channel", 16, nil, CMD_INTERRUPT),
  cmd_word = ProtoField.bool("tvrkivo.cmd.word", "Word access", 16, {"Words (2 bytes)", "Bytes"}, CMD_WORD),
  cmd_write = ProtoField.bool("tvrkivo.cmd.write", "Write", 16, {"Write", "Read"}, CMD_WRITE),
  cmd_module = ProtoField.uint16("tvrkivo.cmd.module", "Module", base.DEC, module_names, CMD_MODULE),
  offset = ProtoField.uint32("tvrkivo.offset", "Offset", base.HEX),
  count = ProtoField.uint16("tvrkivo.count", "Element count", base.DEC),
  debug = ProtoField.uint8("tvrkivo.debug", "Debug byte", base.HEX),
  data = ProtoField.bytes("tvrkivo.data", "Data"),
  byte = ProtoField.uint8("tvrkivo.byte", "Byte", base.HEX),
  word = ProtoField.uint16("tvrkivo.word", "Word", base.HEX),
  request_in = ProtoField.framenum("tvrkivo.request_in", "Request in frame", base.NONE, frametype.REQUEST),
  response_in = ProtoField.framenum("tvrkivo.response_in", "Response in frame", base.NONE, frametype.RESPONSE),
  armed_in = ProtoField.framenum("tvrkivo.armed_in", "Armed in frame", base.NONE, frametype.REQUEST),
  notified_in = ProtoField.framenum("tvrkivo.notified_in", "Notification in frame", base.NONE,
                                    frametype.RESPONSE),
  response_time = ProtoField.double("tvrkivo.response_time", "Response time (ms)"),
}
proto.fields = f

local e_length = ProtoExpert.new("tvrkivo.length", "Body length differs from the header's element count",
                                 expert.group.MALFORMED, expert.severity.ERROR)
local e_version = ProtoExpert.new("tvrkivo.bad_version", "Header version is neither 0 nor 1",
                                  expert.group.MALFORMED, expert.severity.ERROR)
local e_unused = ProtoExpert.new("tvrkivo.unused_bits", "Unused command bits are set",
                                 expert.group.PROTOCOL, expert.severity.WARN)
local e_unanswered = ProtoExpert.new("tvrkivo.no_request", "Reply to no outstanding request",
                                     expert.group.SEQUENCE, expert.severity.NOTE)
proto.experts = { e_length, e_version, e_unused, e_unanswered }

proto.prefs.data_port = Pref.uint("Data port", 5459,
                                  "UDP port of the unit's data channel; interrupts use the port above it")

-- What the first pass learned about each frame: its message kind and its partner frames.
local frames = {}
-- Outstanding reads and armed interrupts of the first pass, per conversation.
local pending_reads = {}
local pending_arms = {}

function proto.init()
  frames = {}
  pending_reads = {}
  pending_arms = {}
end

local function header_size(version)
  if version == 0 then return 6 end
  return 8
end

-- The header fields of a datagram, or nil when it cannot be one of this protocol's headers.
local function parse_header(buf)
  if buf:len() < 6 then return nil end
  local cmd = buf(0, 2):le_uint()
  local h = { cmd = cmd, version = math.floor(cmd / 0x2000) }
  if h.version > 1 then return h end
  h.size = header_size(h.version)
  if buf:len() < h.size then return nil end
  if h.version == 0 then
    h.offset = buf(2, 2):le_uint()
    h.count = buf(4, 2):le_uint()
    h.debug = 0
  else
    h.count = buf(2, 2):le_uint()
    local field = buf(4, 4):le_uint()
    h.offset = band(field, 0xFFFFFF)
    h.debug = math.floor(field / 0x1000000)
  end
  h.module = band(cmd, CMD_MODULE)
  h.write = band(cmd, CMD_WRITE) ~= 0
  h.word = band(cmd, CMD_WORD) ~= 0
  h.interrupt = band(cmd, CMD_INTERRUPT) ~= 0
  h.clear_eom = band(cmd, CMD_CLEAR_EOM) ~= 0
  h.element = h.word and 2 or 1
  h.body = buf:len() - h.size
  return h
end

-- Host and unit of a message, in that order: requests go from the host, replies come from the unit.
local function conversation_key(pinfo, from_host)
  local src = tostring(pinfo.src) .. ":" .. pinfo.src_port
  local dst = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
  if from_host then return src .. ">" .. dst end
  return dst .. ">" .. src
end

-- First pass only: the message kind and the pairing of requests with replies, arms with notifications.
local function classify(buf, pinfo, h)
  local info = { message = MSG_READ_REPLY }
  local header = tostring(buf(0, h.size):bytes())
  if h.write then
    info.message = MSG_WRITE
    if h.interrupt then
      pending_arms[conversation_key(pinfo, true) .. "|" .. h.module .. "|" .. h.offset] = pinfo.number
    end
  elseif h.body == 0 then
    info.message = MSG_READ_REQUEST
    pending_reads[conversation_key(pinfo, true) .. "|" .. header] = { number = pinfo.number, time = pinfo.abs_ts }
  else
    local key = conversation_key(pinfo, false)
    local request = pending_reads[key .. "|" .. header]
    local arm_key = key .. "|" .. h.module .. "|" .. h.offset
    if request then
      pending_reads[key .. "|" .. header] = nil
      info.partner = request.number
      info.response_time = (pinfo.abs_ts - request.time) * 1000
      frames[request.number].partner = pinfo.number
    elseif h.interrupt and not h.word and h.count == 1 and h.body == 1 then
      info.message = MSG_NOTIFICATION
      local arm = pending_arms[arm_key]
      if arm then
        pending_arms[arm_key] = nil
        info.partner = arm
        frames[arm].partner = pinfo.number
      end
    end
  end
  return info
end

local function plural(n, one)
  if n == 1 then return n .. " " .. one end
  return n .. " " .. one .. "s"
end

local function summary(h, info)
  local unit = h.word and "word" or "byte"
  local text
  if info.message == MSG_NOTIFICATION then
    text = string.format("Interrupt notification v%d, module %d, event offset 0x%04X", h.version, h.module, h.offset)
  else
    local what = ({ [MSG_READ_REQUEST] = "Read %ss request", [MSG_READ_REPLY] = "Read %ss reply",
                    [MSG_WRITE] = "Write %ss" })[info.message]
    text = string.format(what .. " v%d, module %d, offset 0x%04X, %s", unit, h.version, h.module, h.offset,
                         plural(h.count, unit))
    if h.clear_eom then text = text .. ", clear EOM" end
    if h.interrupt then text = text .. " [interrupt channel]" end
  end
  if h.debug ~= 0 then text = text .. string.format(", debug 0x%02X", h.debug) end
  return text
end

local function add_header(tree, buf, h)
  local header = tree:add(proto, buf(0, h.size), string.format("Header, version %d", h.version))
  header:add(f.version, h.version):set_generated()
  local cmd = header:add_le(f.cmd, buf(0, 2))
  cmd:add_le(f.cmd_version, buf(0, 2))
  cmd:add_le(f.cmd_unused, buf(0, 2))
  cmd:add_le(f.cmd_clear_eom, buf(0, 2))
  cmd:add_le(f.cmd_interrupt, buf(0, 2))
  cmd:add_le(f.cmd_word, buf(0, 2))
  cmd:add_le(f.cmd_write, buf(0, 2))
  cmd:add_le(f.cmd_module, buf(0, 2))
  if band(h.cmd, CMD_UNUSED) ~= 0 then cmd:add_proto_expert_info(e_unused) end
  if h.version == 0 then
    header:add_le(f.offset, buf(2, 2))
    header:add_le(f.count, buf(4, 2))
  else
    header:add_le(f.count, buf(2, 2))
    header:add(f.offset, buf(4, 3), h.offset)
    header:add(f.debug, buf(7, 1))
  end
end

local function add_body(tree, buf, h)
  if h.body == 0 then return end
  local body = buf(h.size)
  local item = tree:add(f.data, body)
  if h.word then
    for at = 0, h.body - 2, 2 do item:add_le(f.word, body(at, 2)) end
  else
    for at = 0, h.body - 1 do item:add(f.byte, body(at, 1)) end
  end
end

local function add_pairing(tree, info)
  if info.message == MSG_READ_REQUEST and info.partner then
    tree:add(f.response_in, info.partner):set_generated()
  elseif info.message == MSG_READ_REPLY then
    if info.partner then
      tree:add(f.request_in, info.partner):set_generated()
      tree:add(f.response_time, info.response_time):set_generated()
    else
      tree:add_proto_expert_info(e_unanswered)
    end
  elseif info.message == MSG_WRITE and info.partner then
    tree:add(f.notified_in, info.partner):set_generated()
  elseif info.message == MSG_NOTIFICATION and info.partner then
    tree:add(f.armed_in, info.partner):set_generated()
  end
end

function proto.dissector(buf, pinfo, root)
  pinfo.cols.protocol = "KIVO"
  local tree = root:add(proto, buf())
  local h = parse_header(buf)
  if not h then
    pinfo.cols.info = "Kivo message too short for its header"
    tree:add_proto_expert_info(e_length, "Datagram too short for a message header")
    return buf:len()
  end
  if h.version > 1 then
    pinfo.cols.info = string.format("Kivo message of unknown header version %d", h.version)
    tree:add_proto_expert_info(e_version)
    return buf:len()
  end
  if not pinfo.visited then frames[pinfo.number] = classify(buf, pinfo, h) end
  local info = frames[pinfo.number] or { message = MSG_READ_REPLY }

  tree:add(f.message, info.message):set_generated()
  tree:append_text(", " .. message_names[info.message])
  add_header(tree, buf, h)
  add_body(tree, buf, h)
  add_pairing(tree, info)
  local expected = info.message == MSG_READ_REQUEST and 0 or h.count * h.element
  if h.body ~= expected then
    tree:add_proto_expert_info(e_length, string.format("Body holds %d bytes; the header announces %d",
                                                       h.body, expected))
  end
  pinfo.cols.info = summary(h, info)
  return buf:len()
end

-- Accepts a datagram whose header is well formed and whose length is exactly that of a read request
-- (header alone) or of a message with the announced number of elements.
local function heuristic(buf, pinfo, root)
  local h = parse_header(buf)
  if not h or h.version > 1 or band(h.cmd, CMD_UNUSED) ~= 0 or h.count == 0 then return false end
  local full = h.body == h.count * h.element
  if not (full or (h.body == 0 and not h.write)) then return false end
  proto.dissector(buf, pinfo, root)
  return true
end
proto:register_heuristic("udp", heuristic)

local udp_ports = DissectorTable.get("udp.port")
local registered_port = nil

local function register_ports()
udp_ports:add_for_decode_as(proto)
  if registered_port then
    udp_ports:remove(registered_port, proto)
    if registered_port < 65535 then udp_ports:remove(registered_port + 1, proto) end
  end
  registered_port = proto.prefs.data_port
  udp_ports:add(registered_port, proto)
  if registered_port < 65535 then udp_ports:add(registered_port + 1, proto) end
end

function proto.prefs_changed()
  if registered_port ~= proto.prefs.data_port then register_ports() end
end

register_ports()
udp_ports:add_for_decode_as(proto)
