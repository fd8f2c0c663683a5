"""Asks the running program, again and again while its work goes on, whether it answers: the
window's event loop through _NET_WM_PING (as a desktop that watches for hung windows asks it),
and the command line's socket through a --status request. Prints one line per round:

    ping <ms> status <ms> <what --status said on its error stream, if anything>

and stops once --status has said nothing on its error stream for `quiet` rounds in a row after
having said something (the work is over), or after `rounds` rounds.

Usage: probe.py WINDOW_ID SOCKET [ROUNDS] [QUIET]
"""

import select
import socket
import sys
import time

from Xlib import X, display
from Xlib.protocol import event


def ping_ms(d, root, window, atoms, stamp):
    """Sends _NET_WM_PING to window and waits for its answer on the root window."""
    message = event.ClientMessage(
        window=window, client_type=atoms["WM_PROTOCOLS"],
        data=(32, [atoms["_NET_WM_PING"], stamp, window.id, 0, 0]))
    start = time.monotonic()
    window.send_event(message, event_mask=X.NoEventMask)
    d.flush()
    while True:
        remaining = 5.0 - (time.monotonic() - start)
        if remaining <= 0:
            return None
        if d.pending_events() == 0:
            select.select([d.fileno()], [], [], remaining)
            continue
        e = d.next_event()
        if (e.type == X.ClientMessage and e.window.id == root.id
                and e.client_type == atoms["WM_PROTOCOLS"]):
            values = e.data[1]
            if values[0] == atoms["_NET_WM_PING"] and values[1] == stamp:
                return (time.monotonic() - start) * 1000


def status_ms(path):
    """Sends a status request and reads the answer to its end."""
    start = time.monotonic()
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    s.connect(path)
    s.sendall(b"status\n")
    data = b""
    while not data.endswith(b"\n") or b"\nexit " not in b"\n" + data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    elapsed = (time.monotonic() - start) * 1000
    said = [line[4:] for line in data.decode("utf-8", "replace").splitlines() if line.startswith("err ")]
    return elapsed, " ".join(said)


def main():
    window_id = int(sys.argv[1], 0)
    path = sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    quiet_rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    window = d.create_resource_object("window", window_id)
    atoms = {name: d.intern_atom(name) for name in ("WM_PROTOCOLS", "_NET_WM_PING")}
    busy_seen = False
    quiet = 0
    for stamp in range(1, rounds + 1):
        ping = ping_ms(d, root, window, atoms, stamp)
        status, said = status_ms(path)
        print("ping %s status %.0f %s" % ("none" if ping is None else "%.0f" % ping, status, said), flush=True)
        if said:
            busy_seen = True
            quiet = 0
        elif busy_seen:
            quiet += 1
            if quiet >= quiet_rounds:
                break
        time.sleep(0.05)


main()
