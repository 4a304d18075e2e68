"""A mail server on loopback for the alarm tests: every message it is handed lands in the
folder as <n>.eml, headed by an X-Envelope-To line. Writes <folder>/ready once it listens."""
import pathlib
import sys
import threading

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = self.folder / f"{self.count}.eml"
        head = "".join(f"X-Envelope-To: {to}\r\n" for to in envelope.rcpt_tos)
        part = name.with_suffix(".part")
        part.write_bytes(head.encode() + envelope.original_content)
        part.rename(name)
        return "250 OK"


def main():
    folder = pathlib.Path(sys.argv[1])
    controller = Controller(Store(folder), hostname="127.0.0.1", port=int(sys.argv[2]))
    controller.start()
    (folder / "ready").write_text("ready")
    # Runs until the test closes its standard input.
    sys.stdin.read()
    controller.stop()


main()
