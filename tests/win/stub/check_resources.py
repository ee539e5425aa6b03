#!/usr/bin/env python3
"""Checks the installer's compiled resources (a .res file made by the
resource compiler): dialog template 101 byte for byte against the control
table, the string table against the installer's texts (every text it
shows besides the dialog's labels, as its design words them), icon group 200 (three 32x32 images at 4, 8 and 1 bits per pixel,
the only icon group), the manifest (asInvoker) and the notices: exactly
one, NOTICE/LIBDEFLATE, byte for byte libdeflate's COPYING.
check_resources.py FILE.res COPYING; exit status 0 when everything matches."""
import struct
import sys

WS_CHILD, WS_VISIBLE, WS_BORDER = 0x40000000, 0x10000000, 0x00800000
WS_TABSTOP, WS_GROUP = 0x00010000, 0x00020000
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX = 0, 1, 3, 7
ES_AUTOHSCROLL = 0x80
SS_LEFT, SS_BITMAP, SS_LEFTNOWORDWRAP, SS_SUNKEN = 0, 0x0E, 0x0C, 0x1000
WS_EX_DLGMODALFRAME, WS_EX_RIGHT = 0x1, 0x1000
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
V = WS_CHILD | WS_VISIBLE

# id, class, text (str, or int for an image resource), style, exstyle, x, y, cx, cy
CONTROLS = [
    (1006, BUTTON, "Next", V | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 115, 105, 39, 14),
    (1007, BUTTON, "Cancel", V | WS_TABSTOP | BS_PUSHBUTTON, 0, 180, 105, 39, 14),
    (1000, EDIT, "", V | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 5, 35, 175, 14),
    (1001, BUTTON, "Browse", V | WS_TABSTOP | BS_PUSHBUTTON, 0, 190, 35, 30, 14),
    (1020, STATIC, "Free", V | WS_GROUP | SS_LEFTNOWORDWRAP, 0, 15, 62, 20, 8),
    (1002, BUTTON, "Place Icons on Desktop", V | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 135, 5, 87, 10),
    (1003, BUTTON, "Run after install", V | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 135, 15, 65, 10),
    (1004, STATIC, "Static", V | WS_GROUP | SS_SUNKEN | SS_LEFTNOWORDWRAP, 0, 40, 60, 51, 11),
    (1021, STATIC, "Need", V | WS_GROUP | SS_LEFTNOWORDWRAP, 0, 15, 78, 19, 8),
    (1005, STATIC, "Static", V | WS_GROUP | SS_LEFTNOWORDWRAP, 0, 40, 78, 50, 8),
    (1009, STATIC, 3001, V | SS_BITMAP, WS_EX_DLGMODALFRAME, 110, 56, 14, 14),
    (1008, STATIC, 3000, V | SS_BITMAP, WS_EX_DLGMODALFRAME, 2, 1, 14, 14),
    (1022, BUTTON, "", V | BS_GROUPBOX, WS_EX_RIGHT, 5, 50, 95, 45),
    (1023, BUTTON, "Destination Directory", V | BS_GROUPBOX, 0, 5, 25, 220, 30),
    (1010, STATIC, "", V | SS_BITMAP, WS_EX_DLGMODALFRAME, 5, 100, 20, 20),
    (1011, STATIC, " Not free space on the disk!", V | WS_GROUP | SS_LEFT, 0, 0, 120, 172, 8),
    (1012, "msctls_progress32", "Progress1", WS_CHILD | WS_BORDER, 0, 0, 90, 227, 10),
    (1013, STATIC, "", WS_CHILD | WS_GROUP | SS_SUNKEN, 0, 0, 68, 227, 10),
    (1014, STATIC, "", WS_CHILD | WS_GROUP | SS_SUNKEN, 0, 0, 79, 227, 10),
]


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def sz_or_ord(self):
        first = self.take("H")
        if first == 0xFFFF:
            return self.take("H")
        chars = []
        while first:
            chars.append(chr(first))
            first = self.take("H")
        return "".join(chars)

    def align(self):
        self.pos = (self.pos + 3) & ~3


def resources(data):
    r = Reader(data)
    while r.pos + 8 <= len(data):
        start = r.pos
        size, header = r.take("I"), r.take("I")
        rtype, name = r.sz_or_ord(), r.sz_or_ord()
        body = start + header
        yield rtype, name, data[body:body + size]
        r.pos = (body + size + 3) & ~3


def check(template):
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append("%s: %r, want %r" % (what, got, want))

    r = Reader(template)
    expect("dlgVer, signature", r.take("HH"), (1, 0xFFFF))
    expect("helpID", r.take("I"), 0)
    expect("exStyle", r.take("I"), 0)
    expect("style", hex(r.take("I")), hex(0x80C000C0))
    count = r.take("H")
    expect("control count", count, len(CONTROLS))
    expect("x, y, cx, cy", r.take("hhhh"), (0, 0, 227, 128))
    expect("menu", r.sz_or_ord(), "")
    expect("class", r.sz_or_ord(), "")
    expect("caption", r.sz_or_ord(), "Install")
    expect("font size, weight, italic, charset", r.take("HHBB"), (10, 0, 0, 0))
    expect("font", r.sz_or_ord(), "System")
    for n, want in enumerate(CONTROLS[:count]):
        r.align()
        cid, cls, text, style, exstyle, x, y, cx, cy = want
        help_id, got_ex, got_style = r.take("III")
        pos = r.take("hhhh")
        got_id = r.take("I")
        got_cls, got_text = r.sz_or_ord(), r.sz_or_ord()
        extra = r.take("H")
        r.pos += extra
        where = "control %d (%d)" % (n, cid)
        expect(where + " id", got_id, cid)
        expect(where + " help id", help_id, 0)
        if isinstance(cls, str):
            expect(where + " class", str(got_cls).lower(), cls.lower())
        else:
            expect(where + " class", got_cls, cls)
        expect(where + " text", got_text, text)
        expect(where + " style", hex(got_style), hex(style))
        expect(where + " exstyle", hex(got_ex), hex(exstyle))
        expect(where + " position", pos, (x, y, cx, cy))
        expect(where + " extra bytes", extra, 0)
    return problems


# The installer's texts by string id, as its design words them: the
# caption and the browse title with the name in place of %s, the status
# lines, the completion view, the messages and their captions.
STRINGS = {
    1: "Install %s", 2: "for install %s", 3: "Copy files", 4: "Create Shortcuts",
    5: "Place to Desktop", 6: "Create Registry Keys", 7: " Install complete!", 8: "Ok",
    9: "Setup corrupted", 10: "Error", 11: "\n do'not create!", 12: "Error create file\n in ",
    13: "Error create Key\n in ", 14: " - Error Create", 15: "Directory",
    16: "Destination directory name too long",
    17: "This installer needs Windows 10 version 1903 or later.",
}


def check_strings(all_resources):
    found = {}
    for rtype, name, body in all_resources:
        if rtype != 6:
            continue
        r = Reader(body)
        for index in range(16):
            length = r.take("H")
            text = body[r.pos:r.pos + 2 * length].decode("utf-16-le")
            r.pos += 2 * length
            if length:
                found[(name - 1) * 16 + index] = text
    if found == STRINGS:
        return []
    return ["string %d: %r, want %r" % (k, found.get(k), STRINGS.get(k))
            for k in sorted(set(found) | set(STRINGS)) if found.get(k) != STRINGS.get(k)]


def check_icons(all_resources):
    problems = []
    groups = [(name, body) for rtype, name, body in all_resources if rtype == 14]
    if [name for name, _ in groups] != [200]:
        return ["icon groups: %r, want [200]" % [name for name, _ in groups]]
    body = groups[0][1]
    reserved, kind, count = struct.unpack_from("<HHH", body, 0)
    if (reserved, kind, count) != (0, 1, 3):
        return ["icon group header %r" % ((reserved, kind, count),)]
    icons = {name: data for rtype, name, data in all_resources if rtype == 3}
    depths = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", body, 6 + 14 * i)
        if (w, h) != (32, 32):
            problems.append("icon %d size %dx%d" % (i, w, h))
        image = icons.get(ident)
        if image is None or len(image) != size:
            problems.append("icon %d: image %r missing or not %d bytes" % (i, ident, size))
            continue
        header = struct.unpack_from("<IiiHH", image, 0)
        if header[:3] != (40, 32, 64) or header[4] != bits:
            problems.append("icon %d header %r, want 32x(2*32) at %d bits" % (i, header, bits))
        depths.append(bits)
    if depths != [4, 8, 1]:
        problems.append("icon depths %r, want [4, 8, 1]" % depths)
    return problems


def check_manifest(all_resources):
    found = [body for rtype, name, body in all_resources if rtype == 24 and name == 1]
    if len(found) != 1:
        return ["manifest 1: found %d" % len(found)]
    text = found[0].decode("utf-8")
    problems = []
    for needle in ('requestedExecutionLevel level="asInvoker"', "supportedOS",
                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"):
        if needle not in text:
            problems.append("manifest lacks %s" % needle)
    return problems


def check_notices(all_resources, copying):
    found = [(name, body) for rtype, name, body in all_resources if rtype == "NOTICE"]
    if [name for name, _ in found] != ["LIBDEFLATE"]:
        return ["notices: %r, want ['LIBDEFLATE']" % [name for name, _ in found]]
    if found[0][1] != copying:
        return ["notice LIBDEFLATE is not libdeflate's COPYING (%d bytes, want %d)" %
                (len(found[0][1]), len(copying))]
    return []


def main():
    data = open(sys.argv[1], "rb").read()
    copying = open(sys.argv[2], "rb").read()
    all_resources = list(resources(data))
    found = [body for rtype, name, body in all_resources if rtype == 5 and name == 101]
    if len(found) != 1:
        print("dialog 101: found %d templates" % len(found))
        return 1
    problems = check(found[0]) + check_strings(all_resources) + check_icons(all_resources) + check_manifest(all_resources) + \
        check_notices(all_resources, copying)
    for p in problems:
        print(p)
    print("resources: %s" % ("match" if not problems else "%d differences" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
