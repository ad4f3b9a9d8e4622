#!/usr/bin/python3
"""A crash-report collecting server for the tests, on 127.0.0.1.

It prints "port N" once it listens, then, for every request it takes, one
JSON line: the request line, the header fields in the order received, and
the body parsed as multipart/form-data by Python's email package (each
part's name, file name, content type and content). Every request is then
answered with the status and body given on the command line, or, with
--close, not at all: the connection is closed.

    collecting_server.py [--status 200] [--body 'ok\\n'] [--close]

The body's escapes (\\n, \\r, \\xNN) are resolved.
"""

import argparse
import base64
import codecs
import json
import socket
import sys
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


def answer(conn, status, body):
    conn.sendall(b"HTTP/1.1 %d Answer\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                 b"Connection: close\r\n\r\n" % (status, len(body)) + body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="ok\\n")
    parser.add_argument("--close", action="store_true")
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
            else:
                answer(conn, args.status, body)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
