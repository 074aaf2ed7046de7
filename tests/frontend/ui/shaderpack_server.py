"""Serves shader-pack archives for the download tests on a loopback port.

Usage: shaderpack_server.py <folder> <port file>
Writes the archives into <folder>, serves it on 127.0.0.1 at a free port and writes that port
into <port file> once listening.
"""
import functools
import http.server
import os
import sys
import zipfile


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def make_archives(folder):
    preset = b"shaders = 1\nshader0 = shaders/x.slang\n"
    write_zip(os.path.join(folder, "good.zip"), [
        ("slang-shaders-master/stock.slangp", preset),
        ("slang-shaders-master/crt/crt-geom.slangp", preset),
        ("slang-shaders-master/crt/zfast-crt.glslp", preset),
        ("slang-shaders-master/crt/shaders/x.slang", b"#version 450\n"),
        ("slang-shaders-master/misc/readme.txt", b"text"),
    ])
    write_zip(os.path.join(folder, "nocrt.zip"), [
        ("slang-shaders-master/misc/x.slangp", preset),
    ])
    write_zip(os.path.join(folder, "escape.zip"), [
        ("slang-shaders-master/crt/a.slangp", preset),
        ("slang-shaders-master/../../escaped.txt", b"outside"),
    ])
    write_zip(os.path.join(folder, "absolute.zip"), [
        ("/tmp/absolute-member.txt", b"outside"),
    ])
    link = zipfile.ZipInfo("slang-shaders-master/crt/link")
    link.create_system = 3
    link.external_attr = (0o120777 << 16)
    write_zip(os.path.join(folder, "link.zip"), [
        (link, b"../../.."),
        ("slang-shaders-master/crt/a.slangp", preset),
    ])
    # A member that claims about 4 GiB once unpacked.
    huge = os.path.join(folder, "huge.zip")
    write_zip(huge, [("slang-shaders-master/crt/a.slangp", preset)])
    data = bytearray(open(huge, "rb").read())
    at = data.index(b"PK\x01\x02")
    data[at + 24:at + 28] = (0xFFFFFFF0).to_bytes(4, "little")
    open(huge, "wb").write(data)
    with open(os.path.join(folder, "notzip.zip"), "wb") as f:
        f.write(b"<html>not an archive</html>\n" * 4)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    make_archives(folder)
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
