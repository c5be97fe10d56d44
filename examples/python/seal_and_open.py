"""A Python host of corvel, through the corvel package (pip install ./python).

    python3 seal_and_open.py [LIBRARY]

seals a text, opens it again and prints the round trip, then seals and opens
from eight threads at once. LIBRARY is the library's path; without it the
package takes CORVEL_LIBRARY, else the system loader's libcorvel.so.1 (or
corvel.dll). Exit status 0 on success, 1 when a text does not come back, 3
when the library is not found or fails.
"""

import sys
import threading

import corvel


def main(argv):
    try:
        c = corvel.Corvel(argv[1] if len(argv) > 1 else None)
    except corvel.LibraryNotFoundError as e:
        print(f"seal_and_open: {e}", file=sys.stderr)
        return 3
    text = "attack at dawn"
    try:
        sealed = c.seal(text)
        opened = c.open(sealed)
    except corvel.CorvelError as e:
        print(f"seal_and_open: {e}", file=sys.stderr)
        return 3
    shown = opened.decode("utf-8") if opened is not None else "(does not open)"
    print(f"text:   {text}\nsealed: {sealed}\nopened: {shown}")
    if opened != text.encode("utf-8"):
        return 1

    # Eight threads seal and open at once; the library keeps no state.
    failures = []

    def worker(number):
        for i in range(200):
            mine = f"thread {number}, text {i}"
            if c.open(c.seal(mine)) != mine.encode():
                failures.append(mine)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"threads: 8 x 200 round trips, {len(failures)} failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
