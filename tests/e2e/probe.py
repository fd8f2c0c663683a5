"""Asks the running program, again and again while its work goes on, whether it answers: the
window, by opening its menu "トレイ" from the keyboard (Alt+T, typed through the XTEST extension
as a person would) and timing until the menu is on the screen, then closing it again; and the
command line's socket, through a --status request. Prints one line per round:

    menu <ms> status <ms> <what --status said on its error stream, if anything>

and stops once --status has said nothing on its error stream for `quiet` rounds in a row after
having said something (the work is over), or after `rounds` rounds.

The window must hold the keyboard focus. Usage: probe.py WINDOW_ID SOCKET [ROUNDS] [QUIET]
"""

import select
import socket
import sys
import time

from Xlib import X, XK, display
from Xlib.ext import xtest


def wait_for(d, matches, seconds=5.0):
    """Reads events until one matches; False when none did in time."""
    start = time.monotonic()
    while True:
        while d.pending_events():
            if matches(d.next_event()):
                return True
        remaining = seconds - (time.monotonic() - start)
        if remaining <= 0:
            return False
        select.select([d.fileno()], [], [], remaining)


def type_keys(d, *keysyms):
    """Presses the keys in order, then lets them go in the opposite order."""
    codes = [d.keysym_to_keycode(XK.string_to_keysym(k)) for k in keysyms]
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.flush()


def menu_ms(d):
    """Opens the menu bar's first menu and times until its popup is mapped; closes it again."""
    start = time.monotonic()
    type_keys(d, "Alt_L", "t")
    popup = []

    def mapped(e):
        if e.type == X.MapNotify and e.override:
            popup.append(e.window)
            return True
        return False

    if not wait_for(d, mapped):
        return None
    elapsed = (time.monotonic() - start) * 1000
    # Escape closes the menu, a second one leaves the menu bar.
    type_keys(d, "Escape")
    wait_for(d, lambda e: e.type == X.UnmapNotify and e.window == popup[0])
    type_keys(d, "Escape")
    return elapsed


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
    path = sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    quiet_rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    busy_seen = False
    quiet = 0
    for _ in range(rounds):
        menu = menu_ms(d)
        status, said = status_ms(path)
        print("menu %s status %.0f %s" % ("none" if menu is None else "%.0f" % menu, status, said), flush=True)
        if said:
            busy_seen = True
            quiet = 0
        elif busy_seen:
            quiet += 1
            if quiet >= quiet_rounds:
                break
        time.sleep(0.05)


main()
