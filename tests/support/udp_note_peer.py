#!/usr/bin/env python3
"""The other end of the UDP note link in the tests, on 127.0.0.1 only.

capture PORT COUNT OUTFILE
    Binds PORT, prints "ready", receives COUNT datagrams (each whole, up to
    64 KB) and writes one JSON line per datagram to OUTFILE: its size, its
    bytes in hex and the note packet as this script decodes it (fixed bytes,
    voice count, sequence, and per record id, age, extra, pitch, amplitude,
    brightness and the partials). Exits 2 when COUNT datagrams do not come
    within ten seconds.

replay INFILE PORT
    Reads datagrams from INFILE (one hex line each, "-" for an empty one), binds a control port,
    prints "ready <control port>", then for every control datagram "<k>"
    sends the next k datagrams to PORT and answers "sent <total>" to the
    control sender; "quit" (or ten idle seconds) ends it.
"""
import json
import socket
import struct
import sys

HOST = "127.0.0.1"


def decode(data):
    packet = {"size": len(data), "hex": data.hex()}
    if len(data) < 8:
        return packet
    fixed = list(data[0:3])
    count = data[3]
    (sequence,) = struct.unpack_from("<i", data, 4)
    voices = []
    for r in range((len(data) - 8) // 112):
        at = 8 + 112 * r
        vid, age, extra = struct.unpack_from("<iii", data, at)
        pitch, amplitude, brightness = struct.unpack_from("<fff", data, at + 12)
        partials = [list(struct.unpack_from("<ff", data, at + 24 + 8 * k)) for k in range(11)]
        voices.append({"id": vid, "age": age, "extra": extra, "pitch": pitch, "amplitude": amplitude,
                       "brightness": brightness, "partials": partials})
    packet.update({"fixed": fixed, "count": count, "sequence": sequence, "voices": voices})
    return packet


def capture(port, count, path):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind((HOST, port))
    sock.settimeout(10.0)
    print("ready", flush=True)
    with open(path, "w") as out:
        for _ in range(count):
            try:
                data = sock.recv(65536)
            except socket.timeout:
                return 2
            out.write(json.dumps(decode(data)) + "\n")
    return 0


def replay(path, port):
    with open(path) as f:
        # "-" stands for an empty datagram.
        datagrams = [b"" if line.strip() == "-" else bytes.fromhex(line.strip()) for line in f if line.strip()]
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind((HOST, 0))
    control.settimeout(10.0)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    print("ready %d" % control.getsockname()[1], flush=True)
    sent = 0
    while True:
        try:
            message, origin = control.recvfrom(64)
        except socket.timeout:
            return 2
        if message == b"quit":
            return 0
        for _ in range(int(message)):
            if sent < len(datagrams):
                sender.sendto(datagrams[sent], (HOST, port))
                sent += 1
        control.sendto(b"sent %d" % sent, origin)


def main(argv):
    if len(argv) == 5 and argv[1] == "capture":
        return capture(int(argv[2]), int(argv[3]), argv[4])
    if len(argv) == 4 and argv[1] == "replay":
        return replay(argv[2], int(argv[3]))
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
