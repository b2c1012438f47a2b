#!/usr/bin/env python3
"""Hostile clients of the world server, for scripts/world-attacks: only to
127.0.0.1 and other loopback addresses, bounded in count and time.

  world-attacker.py slow PORT COUNT SECONDS     COUNT connections that send
      their header a byte every two seconds, from 127.0.0.2 on (50 to an
      address), each opened again when the server closes it
  world-attacker.py costly PORT COUNT BODIES    COUNT submissions at once, the
      Nth line of the file BODIES from an address of its own; prints the
      answers' statuses
  world-attacker.py nested PORT COUNT SECONDS   COUNT clients posting 8 MB
      bodies of nested arrays, one after another

Prints `ready` once the attack is under way, then a line of counts at the
end.
"""
import collections
import selectors
import socket
import sys
import threading
import time


def source(i, per):
    n = (i // per) % 62500
    return "127.%d.%d.%d" % (1 + n // 62500, (n // 250) % 250, 2 + n % 250)


def connect(port, address, blocking=True):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 0))
    s.setblocking(blocking)
    if blocking:
        s.settimeout(300)
        s.connect(("127.0.0.1", port))
    else:
        s.connect_ex(("127.0.0.1", port))
    return s


def slow(port, count, seconds):
    sel = selectors.DefaultSelector()
    head = b"GET /api/entries?top=10 HTTP/1.1\r\nHost: x\r\nX-Slow: "
    conns = {}
    opened = closed = 0

    def open_one(i):
        nonlocal opened
        try:
            s = connect(port, source(i, 50), blocking=False)
        except OSError:
            return
        conns[s] = [i, 0, time.monotonic() + 0.2]
        sel.register(s, selectors.EVENT_READ)
        opened += 1

    for i in range(count):
        open_one(i)
    print("ready", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=0.05):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                i = conns.pop(s)[0]
                sel.unregister(s)
                s.close()
                closed += 1
                open_one(i)
        now = time.monotonic()
        for s, state in list(conns.items()):
            if now < state[2]:
                continue
            part = head[state[1]:state[1] + 1] if state[1] < len(head) else b"x"
            try:
                s.send(part)
            except OSError:
                pass
            state[1] += 1
            state[2] = now + 2
    print("slow: %d opened, %d closed by the server, %d open at the end" % (opened, closed, len(conns)), flush=True)


def costly(port, count, bodies_file):
    bodies = open(bodies_file, "rb").read().splitlines()[:count]
    statuses = collections.Counter()
    lock = threading.Lock()
    started = threading.Barrier(len(bodies) + 1)

    def one(i, body):
        status = "none"
        try:
            s = connect(port, source(i, 1))
            started.wait()
            s.sendall(b"POST /api/entries HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            answer = s.recv(64)
            status = answer.split(b" ")[1].decode() if answer.startswith(b"HTTP/") else "none"
            s.close()
        except Exception:
            status = "error"
        with lock:
            statuses[status] += 1

    threads = [threading.Thread(target=one, args=(i, b)) for i, b in enumerate(bodies)]
    for t in threads:
        t.start()
    started.wait()
    print("ready", flush=True)
    for t in threads:
        t.join()
    print("costly: answers " + ", ".join("%s %d" % kv for kv in sorted(statuses.items())), flush=True)


def nested(port, count, seconds):
    body = b"[" * 8_000_000
    head = (b"POST /api/entries HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body))
    sent = collections.Counter()
    end = time.monotonic() + seconds

    def one(i):
        # Each body from another address, so that no limit of one address's
        # submissions turns it away before its body is read.
        n = 0
        while time.monotonic() < end:
            n += 1
            status = "error"
            s = None
            try:
                s = connect(port, source(i + count * n, 1))
                s.sendall(head)
                s.sendall(body)
            except OSError:
                pass
            try:
                answer = s.recv(64) if s else b""
                if answer.startswith(b"HTTP/"):
                    status = answer.split(b" ")[1].decode()
            except OSError:
                pass
            if s:
                s.close()
            sent[status] += 1
            if status == "error":
                time.sleep(0.1)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    print("ready", flush=True)
    for t in threads:
        t.join()
    print("nested: answers " + ", ".join("%s %d" % kv for kv in sorted(sent.items())), flush=True)


if __name__ == "__main__":
    mode, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if mode == "slow":
        slow(port, count, float(sys.argv[4]))
    elif mode == "costly":
        costly(port, count, sys.argv[4])
    elif mode == "nested":
        nested(port, count, float(sys.argv[4]))
    else:
        sys.exit("unknown attack " + mode)
