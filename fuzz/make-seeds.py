#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ (run once; the seeds are committed)."""
import base64, os, struct, subprocess, zipfile, io, zlib

here = os.path.dirname(os.path.abspath(__file__))

def put(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

# XML and layouts: every view class the factory knows, with common attributes
views = ("CScrollArrow CScrollSlider CScrollThumb CVelourButton CVelourCheckBox CVelourCheckTreeView "
         "CVelourComboBox CVelourEditListView CVelourFloatLayout CVelourFrameLayout CVelourGridLayout "
         "CVelourGridView CVelourHorizontalLayout CVelourHorzPercentLayout CVelourHyperlink CVelourImageView "
         "CVelourImageViewEx CVelourLayout CVelourLine CVelourListItem CVelourListView CVelourMenuButton "
         "CVelourProgress CVelourRadioButton CVelourRadioGroup CVelourRelativeLayout CVelourScrollBar "
         "CVelourSlideLayout CVelourSlider CVelourSplitter CVelourSplitterLayout CVelourTextView "
         "CVelourTextViewEx CVelourToast CVelourTreeItem CVelourTreeView CVelourVertPercentLayout "
         "CVelourVerticalLayout CVelourView CVelourWndView").split()
attrs = ('Name="n" Id="7" Width="-1" Height="30%" Margin="1,2,3,4" Padding="2,2,2,2" Text="&lt;T&gt; &#x4E2D;" '
         'Range="0,100" Pos="50" Checked="true" HorzAlignment="center" VertAlignment="bottom" FontColor="#FF0000FF" '
         'FontStyle="1" MultiLine="true" Transparent="true" Elapse="10" Visible="false" BkColor="#80FFFFFF"')
for i in range(0, len(views), 10):
    body = "".join('<%s %s><CVelourTextView Text="c"/></%s>' % (v, attrs, v) for v in views[i:i + 10])
    put("fuzz_xml", "views%d" % (i // 10), '<Dialog Name="main" Width="400" Height="300">' + body + "</Dialog>")
with open(os.path.join(here, "fuzz_xml.dict"), "w") as f:
    f.write("# view classes and attributes of layouts\n")
    for w in views + ["Name", "Id", "Width", "Height", "Margin", "Padding", "Text", "Range", "Pos", "Checked",
                      "HorzAlignment", "VertAlignment", "FontColor", "FontStyle", "MultiLine", "Visible",
                      "Image", "BkColor", "Weight", "Layout"]:
        f.write('"%s"\n' % w)
put("fuzz_xml", "cdata", '<root a="1" b=\'2\'><!-- c --><x><![CDATA[<y>]]></x>text<z/></root>')
put("fuzz_xml", "deep", "<a>" * 120 + "</a>" * 120)
# JSON
put("fuzz_json", "object", '{"a":1,"b":[true,false,null,1.5e3,"\\u4e2d"],"c":{"d":"e"},"f":-9223372036854775808}')
put("fuzz_json", "nested", '{"a":' + "[" * 250 + "]" * 250 + "}")
put("fuzz_json", "array", '[1,2,3]')
# attribute values: first byte picks the converter
for i, v in enumerate(["#FF112233", "255,0,0", "10,20", "30,40", "1,2,3,4", "1,2,3,4", "50%,30",
                       "Arial,12,bold,italic,#000000", "Ctrl+Alt+F1", "center", "-2147483649", "a, b ,c"]):
    put("fuzz_values", "v%02d" % i, bytes([i]) + v.encode())
# copy-data packets: mode byte, then a read script or fields
put("fuzz_copydata", "read", bytes([0, 5, 0, 1, 2, 3, 0]) + struct.pack(">ii", 7, 1) + struct.pack(">i", 3) + b"abc"
    + struct.pack(">i", 2) + "\u4e2d".encode()[:2])
put("fuzz_copydata", "short-string", bytes([0, 2, 2, 2]) + struct.pack(">i", 0x7fffffff) + b"x")
put("fuzz_copydata", "roundtrip", bytes([1, 0]) + struct.pack(">i", -5) + bytes([1, 1, 2]) + b"hello\0")
# PAC server requests: first byte is where the first read ends
put("fuzz_pac_request", "get", b"\x08GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
put("fuzz_pac_request", "post", b"\x40POST /proxy.pac HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")
put("fuzz_pac_request", "bad-length", b"\xffPOST / HTTP/1.0\nContent-Length: 99999999999\n\n")
put("fuzz_pac_request", "other", b"\x00DELETE / HTTP/1.1\r\n\r\n")
# API replies
key = b"0123456789abcdefghijklmn"
plain = [
    '<root result="0"/>',
    '<root isocode="CN" route="3"><private><node ip="10.0.0.1" name="Mine" expire="30"/></private><list>'
    '<server type="foreign" name="America" code="US"><node ip="1.1.1.1" name="a" load="10" pingPort="443"/>'
    '</server></list></root>',
    '<root><mail protocal="pop3" host="127.0.0.1" port="995" useSSL="1" account="a" password="p"/>'
    '<server server="127.0.0.1" useSSL="0" httpPort="8080" httpsPort="8443" context=""/>'
    '<domain url="http://127.0.0.1:8080"/></root>',
    '<root result="1" username="u" managedWeb="TRUE" expire="2030-01-01" balance="1.5"/>',
]
for i, p in enumerate(plain):
    put("fuzz_api_reply", "plain%d" % i, b"\x00" + p.encode())
    enc = subprocess.run(["openssl", "enc", "-des-ede3", "-K", key.hex(), "-base64", "-A"],
                         input=p.encode(), capture_output=True, check=True).stdout
    put("fuzz_api_reply", "enc%d" % i, b"\x01" + enc)
# replies whose texts reach the views: the node list and the profile, and
# names of every kind of script
names = ('<root isocode="JP" route="1"><list><server type="foreign" name="&#x65E5;&#x672C; &#x0627;&#x0644;&#x0639;'
         '&#x0631;&#x0628;&#x064A;&#x0629; e&#x0301;&#x0301;&#x0301; &amp;&amp;x &#x1F600;&#x200D;&#x1F469;" code="JP">'
         '<node ip="2.2.2.2" name="' + "long name " * 40 + '" comment="&#x05E2;&#x05D1;&#x05E8;&#x05D9;&#x05EA;\t\n"/>'
         '</server></list><private><node ip="10.0.0.2" name="&#xFFFD;&#x0000;&#xD800;" expire="1"/></private></root>')
for i, p in enumerate([plain[1], plain[2], names]):
    put("fuzz_reply_text", "plain%d" % i, b"\x00" + p.encode())
    enc = subprocess.run(["openssl", "enc", "-des-ede3", "-K", key.hex(), "-base64", "-A"],
                         input=p.encode(), capture_output=True, check=True).stdout
    put("fuzz_reply_text", "enc%d" % i, b"\x01" + enc)
# mail: mode byte 0 list (4: IMAP), 1 message, 2 date, 3 body
put("fuzz_mail", "pop3-list", b"\x00+OK 2 messages\r\n1 120\r\n2 340\r\n.\r\n")
put("fuzz_mail", "imap-search", b"\x04* SEARCH 1 2 30\r\n")
msg = ("From: lists@service.example\r\nSubject: Pelmora\r\nDate: Tue, 13 Oct 2015 08:52:01 +0800\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       + plain[2].replace('="', '=3D"') + "\r\n")
put("fuzz_mail", "message", b"\x01" + msg.encode())
put("fuzz_mail", "message-b64", b"\x01" + ("Subject: Pelmora\r\nContent-Type: text/plain\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n" + base64.b64encode(plain[2].encode()).decode() + "\r\n").encode())
for i, d in enumerate(["Tue, 13 Oct 2015 08:52:01 +0800", "20151013085201", "2015-10-13 8:52 pm",
                       "2015\xc4\xea10\xd4\xc213\xc8\xd5"]):
    put("fuzz_mail", "date%d" % i, b"\x02" + d.encode("latin-1"))
put("fuzz_mail", "body", b"\x03" + plain[2].encode())
# zip archives
def zipbytes(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return b.getvalue()
put("fuzz_unzip", "two", zipbytes([("bin/tool", b"#!/bin/sh\necho hi\n" * 5, zipfile.ZIP_DEFLATED),
                                   ("readme.txt", b"hello", zipfile.ZIP_STORED), ("dir/", b"", zipfile.ZIP_STORED)]))
put("fuzz_unzip", "climb", zipbytes([("../escaped/x", b"x", zipfile.ZIP_STORED)]))
put("fuzz_unzip", "bomb", zipbytes([("big", b"\0" * 2000000, zipfile.ZIP_DEFLATED)]))
# velour export files: 1100-byte header, then thumbnail and theme
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")
def vlsk(thumb, theme, vid=b"0123456789abcdef0123456789abcdef", name="Velvet".encode()):
    head = struct.pack(">IIII", 0xEB3A819C, 1100, 1100 + len(thumb) + len(theme), 1) + vid.ljust(32, b"\0")[:32]
    head += struct.pack(">iiIIIII", 10, 20, 0xFF336699, 1100, len(thumb), 1100 + len(thumb), len(theme))
    head += name.ljust(100, b"\0")[:100]
    return head.ljust(1100, b"\0") + thumb + theme
put("fuzz_velour_package", "good", vlsk(png, png))
put("fuzz_velour_package", "climbing-id", vlsk(png, png, vid=b"../../../../../../../../tmp/xx/ab"))
# resource packages: 16-byte header (magic, header size 216, index and data lengths), index XML, data
def rcpackage(entries):
    data = b""
    items = ""
    for rid, blob in entries:
        items += '<Item Id="%s" Size="%d" Offset="%d"/>' % (rid, len(blob), len(data))
        data += blob
    index = ("<Index>" + items + "</Index>").encode()
    magic = 0x12733721
    return struct.pack(">IIII", magic, 216, len(index), len(data)).ljust(216, b"\0") + index + data
put("fuzz_rcpackage", "two", rcpackage([("string\\en\\string.xml", b"<Strings/>"), ("image\\a.png", png)]))
# DevTools messages: first byte is the read size - 1
msgs = [
    '{"id":1,"result":{"product":"Chrome"}}',
    '{"id":2,"result":{}}',
    '{"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"N","openerId":"T","type":"page"}}}',
    '{"method":"Page.frameStartedLoading","params":{"frameId":"T"},"sessionId":"S"}',
    '{"method":"Target.detachedFromTarget","params":{"sessionId":"S"}}',
]
put("fuzz_devtools", "session", b"\x10" + "\0".join(msgs).encode() + b"\0")
put("fuzz_devtools", "one", b"\xff" + msgs[2].encode() + b"\0")
# Screencast frames for a sink that reads their data only (L) and for one
# that reads them whole (S).
frames = [
    '{"method":"Page.screencastFrame","params":{"data":"iVBORw0KGgo=","metadata":{"offsetTop":0,'
    '"pageScaleFactor":1.5,"timestamp":1.7e9,"t":["a\\"b\\u00e9",null,true]},"sessionId":3},"sessionId":"L"}',
    '{"method":"Page.screencastFrame","params":{"data":"QUJD","metadata":{},"sessionId":-4},"sessionId":"S"}',
]
put("fuzz_devtools", "frames", b"\x40" + "\0".join(frames).encode() + b"\0")
# Readers of local and engine input: tun2socks past the IPv4 header and the
# SOCKS5 replies, the transport header and paint notices, the secret store,
# engine output lines and ICMP echo replies.
def ipv4(proto, payload, src=b"\x0a\x00\x00\x02", dst=b"\x5d\xb8\xd8\x22"):
    total = 20 + len(payload)
    return struct.pack(">BBHHHBBH", 0x45, 0, total, 1, 0x4000, 64, proto, 0) + src + dst + payload
tcp = struct.pack(">HHIIBBHHH", 40000, 443, 1, 0, 0x50, 0x02, 65535, 0, 0)
put("fuzz_tun2socks_flows", "tcp-syn", b"\x00" + ipv4(6, tcp))
put("fuzz_tun2socks_flows", "tcp-data", b"\x00" + ipv4(6, tcp[:13] + b"\x18" + tcp[14:] + b"GET / HTTP/1.1\r\n"))
put("fuzz_tun2socks_flows", "udp", b"\x00" + ipv4(17, struct.pack(">HHHH", 5353, 443, 8 + 5, 0) + b"hello"))
put("fuzz_tun2socks_flows", "udp-short-length", b"\x00" + ipv4(17, struct.pack(">HHHH", 5353, 443, 4, 0) + b"hello"))
put("fuzz_tun2socks_flows", "socks-ipv4", b"\x01" + bytes([5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90]))
put("fuzz_tun2socks_flows", "socks-name", b"\x01" + bytes([5, 0, 0, 3, 9]) + b"localhost" + b"\x1f\x90")
put("fuzz_tun2socks_flows", "socks-ipv6", b"\x01" + bytes([5, 0, 0, 4]) + bytes(16) + b"\x1f\x90")
put("fuzz_tun2socks_flows", "socks-refused", b"\x01" + bytes([5, 5, 0, 1, 0, 0, 0, 0, 0, 0]))
put("fuzz_tun2socks_flows", "relay-ipv4", b"\x02" + bytes([0, 0, 0, 1, 8, 8, 8, 8, 0, 53]) + b"answer")
put("fuzz_tun2socks_flows", "relay-name", b"\x02" + bytes([0, 0, 0, 3, 7]) + b"example" + b"\x00\x35" + b"x")
magic = 0x564C4950
put("fuzz_local_ipc", "copydata", b"\x00" + struct.pack(">IIIIQQ", magic, 1, 0x10001, 2, 0, 9) + b"ok")
put("fuzz_local_ipc", "oversized", b"\x00" + struct.pack(">IIIIQQ", magic, 1, 0x10001, (1 << 24) + 1, 0, 0))
put("fuzz_local_ipc", "broadcast", b"\x00" + struct.pack(">IIIIQQ", magic, 4, 0, 5, 1, 2) + b"hello")
put("fuzz_local_ipc", "paint", b"\x01" + struct.pack(">iiiiiiiiiii", 64, 32, 2, 0, 0, 64, 32, -5, 3, 70, 40))
# A long thin frame (65537 x 2): small in bytes, yet a side over the limit.
put("fuzz_local_ipc", "paint-long-side", b"\x01" + struct.pack(">iii", 65537, 2, 0) + bytes(11) + b"\x09ok")
put("fuzz_local_ipc", "paint-huge", b"\x01" + struct.pack(">iiiiiii", 16384, 16384, 1, 0, 0, 16384, 16384))
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
sealed = bytes(12) + AESGCM(b"k" * 32).encrypt(bytes(12), b"secret password", b"v1:")
put("fuzz_secret_store", "value", b"\x00" + b"v1:" + base64.b64encode(sealed))
put("fuzz_secret_store", "value-damaged", b"\x00" + b"v1:" + base64.b64encode(sealed[:-1] + b"\x00"))
put("fuzz_secret_store", "key-text", b"\x01" + base64.b64encode(bytes(range(32))))
put("fuzz_secret_store", "key-file", b"\x02" + bytes(range(32)))
put("fuzz_secret_store", "key-file-short", b"\x02" + bytes(range(31)))
out = "2026-12-14 listening on 127.0.0.1:1080\nconnected \u00e9\u4e2d\U0001F600 done\n".encode() + b"\xe2\x82" + b"partial"
put("fuzz_client_readers", "lines", b"\x00" + bytes([12, 4, 3, 0, 7, 1]) + out)
put("fuzz_client_readers", "long-line", b"\x00" + bytes([0, 1, 255]) + "\u4e2d".encode() * 40 + b"\n")
echo = bytes([0, 0, 0, 0, 0x12, 0x34, 0, 7]) + b"pelmora-echo"
put("fuzz_client_readers", "echo", b"\x01\x00" + echo)
put("fuzz_client_readers", "echo-raw", b"\x01\x01" + ipv4(1, echo))
