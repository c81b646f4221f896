# SPDX-License-Identifier: MIT
"""The cost of one request on the service side, beside the minimal peer:
instructions (valgrind --tool=callgrind) and system calls (strace -f -c),
each taken as the difference between a run with REQUESTS requests and one
with none, over REQUESTS. Run by scripts/bench-server inside the sandbox.

    bench-server-cost.py SERVER PEER REQUESTS BODY
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

server, peer, requests, body = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
port = int(os.environ["ROVUZOZIVOZE_SERVICE_PORT"])


def frame():
    """A remote request whose first text fills `body` bytes of body."""
    text = b"x" * max(0, body - 12)
    payload = struct.pack(">iH", 3, len(text)) + text + b"\0\0\0\0\1\7"
    return struct.pack(">IH", 1, len(payload)) + payload


def exchange(request):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(request)
        reply = b""
        while len(reply) < 10:
            piece = connection.recv(16)
            if not piece:
                break
            reply += piece
        if len(reply) != 10:
            sys.exit(f"bench-server-cost: a short reply {reply.hex()}")


def run(tool, program, count):
    """Runs `program` under `tool` (the command before it), makes `count`
    requests, stops it; returns the tool's output file's text."""
    folder = tempfile.mkdtemp(prefix="bench-server-cost-")
    out = os.path.join(folder, "out")
    command = [part.replace("OUT", out) for part in tool] + program
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    request = frame()
    deadline = time.monotonic() + 60
    while True:  # ready once it answers
        try:
            exchange(request)
            break
        except OSError:
            if time.monotonic() > deadline:
                sys.exit("bench-server-cost: the program did not start")
            time.sleep(0.05)
    for _ in range(count):
        exchange(request)
    # SIGTERM to the program itself: under strace it is strace's one child
    # (callgrind runs it in its own process). Both tools sum up at its end.
    target = process.pid
    if tool[0] == "strace":
        with open(f"/proc/{process.pid}/task/{process.pid}/children") as children:
            target = int(children.read().split()[0])
    os.kill(target, signal.SIGTERM)
    process.wait()
    text = "".join(open(os.path.join(folder, name)).read() for name in os.listdir(folder))
    shutil.rmtree(folder)
    return text


def instructions(program, count):
    text = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=OUT.%p", "--trace-children=no"], program, count)
    return sum(int(value) for value in re.findall(r"^summary:\s*(\d+)", text, re.M))


def system_calls(program, count):
    text = run(["strace", "-f", "-c", "-o", "OUT"], program, count)
    totals = re.findall(r"^[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total$", text, re.M)
    return int(totals[-1]) if totals else -1


programs = {"service": [server, "--port", str(port)], "peer": [peer, str(port), "1"]}
figures = {}
for name, program in programs.items():
    row = []
    if shutil.which("valgrind"):
        row.append((instructions(program, requests) - instructions(program, 1)) / (requests - 1))
    else:
        row.append(None)
    if shutil.which("strace"):
        row.append((system_calls(program, requests) - system_calls(program, 1)) / (requests - 1))
    else:
        row.append(None)
    figures[name] = row


def cell(value, decimals):
    return "-" if value is None else f"{value:,.{decimals}f}"


service, minimal = figures["service"], figures["peer"]
label = f"{body}-byte body, one client, {requests} requests"
print(f"instructions per request ({label}, callgrind)\t{cell(service[0], 0)}"
      + (f" ({service[0] / minimal[0]:.1f}x the peer's)" if service[0] and minimal[0] else "") + f"\t{cell(minimal[0], 0)}")
print(f"system calls per request ({label}, strace -f -c)\t{cell(service[1], 1)}\t{cell(minimal[1], 1)}")
