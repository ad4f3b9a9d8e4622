#!/usr/bin/python3
"""A crash-report collecting server for the tests, on 127.0.0.1.

It prints "port N" once it listens, then, for every request it takes, one
JSON line: the request line, the header fields in the order received, and
the body parsed as multipart/form-data by Python's email package (each
part's name, file name, content type and content). Every request is then
answered with the status and body given on the command line (with a
Location header when --location is given), or, with --close, not at all: the
connection is closed. Answers that never end:

    --endless BYTES  status 200 with no length, then a body until the client
                     goes or BYTES are sent; then one more JSON line tells how
                     many bytes of the body were sent: {"sent": N}
    --trickle SECS   status 200 with no length, then one byte every SECS
                     seconds until the client goes (at most 1000 bytes)
    --silent         no answer at all; the connection stays open until the
                     client goes (at most ten minutes)

    collecting_server.py [--status 200] [--body 'ok\\n'] [--location URL] [--close |
                         --endless BYTES | --trickle SECS | --silent]

The body's escapes (\\n, \\r, \\xNN) are resolved.
"""

import argparse
import base64
import codecs
import json
import socket
import sys
import time
from email import policy
from email.parser import BytesParser


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append([name.strip(), value.strip()])
    length = next((int(v) for n, v in headers if n.lower() == "content-length"), 0)
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return lines[0], headers, body


def parse_form(content_type, body):
    message = BytesParser(policy=policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    report = {"multipart": message.is_multipart(), "defects": [str(d) for d in message.defects],
              "parts": []}
    if not message.is_multipart():
        return report
    for part in message.iter_parts():
        content = part.get_payload(decode=True) or b""
        report["parts"].append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "contentType": part.get_content_type(),
            "charset": part.get_param("charset"),
            "text": content.decode("utf-8", "replace"),
            "base64": base64.b64encode(content).decode("ascii"),
            "defects": [str(d) for d in part.defects],
        })
    return report


def answer(conn, status, body, location):
    head = b"HTTP/1.1 %d Answer\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n" % (
        status, len(body))
    if location:
        head += b"Location: " + location.encode("latin-1") + b"\r\n"
    conn.sendall(head + b"Connection: close\r\n\r\n" + body)


ENDLESS_HEAD = (b"HTTP/1.1 200 Answer\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                b"\r\n")


def answer_endlessly(conn, limit):
    """Sends a body until the client goes or `limit` bytes are sent."""
    chunk = b"x" * 65536
    sent = 0
    try:
        conn.sendall(ENDLESS_HEAD)
        while sent < limit:
            sent += conn.send(chunk[:limit - sent])
    except OSError:
        pass
    return sent


def trickle(conn, seconds):
    try:
        conn.sendall(ENDLESS_HEAD)
        for _ in range(1000):
            time.sleep(seconds)
            conn.sendall(b"o")
    except OSError:
        pass


def stay_silent(conn):
    conn.settimeout(600)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="ok\\n")
    parser.add_argument("--location")
    parser.add_argument("--close", action="store_true")
    parser.add_argument("--endless", type=int)
    parser.add_argument("--trickle", type=float)
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    body = codecs.escape_decode(args.body.encode("utf-8"))[0]

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("port %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        with conn:
            request = read_request(conn)
            if request is None:
                continue
            request_line, headers, raw = request
            content_type = next((v for n, v in headers if n.lower() == "content-type"), "")
            print(json.dumps({
                "requestLine": request_line,
                "headers": headers,
                "bodyLength": len(raw),
                "form": parse_form(content_type, raw),
            }), flush=True)
            if args.close:
                conn.shutdown(socket.SHUT_RDWR)
            elif args.endless is not None:
                print(json.dumps({"sent": answer_endlessly(conn, args.endless)}), flush=True)
            elif args.trickle is not None:
                trickle(conn, args.trickle)
            elif args.silent:
                stay_silent(conn)
            else:
                answer(conn, args.status, body, args.location)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
