"""A client for `stuntline --driver`: plays a session of the game from Python.

    with Stuntline("build/release/app/stuntline", data_dir="/tmp/play") as game:
        game.wait("scene LoginScene|Menu", within=60)
        game.press("GuestButton", if_shown=True)
        game.wait("button PlayButton")
        game.press("PlayButton")
        print(game.status()["fields"]["buttons"])

Each call sends one line, {"do": "ACTION ARGUMENTS"} in the words of an input script's line
(without its time), and returns the program's answer: {"ok", "text", "fields", "scene", "time",
"events"}. A line that fails (a press that cannot happen, a wait that runs out, an expectation that
does not hold) raises DriverError unless `check=False`. The session's transcript (JSON lines) is
collected in `transcript` as it comes.
"""

import json
import socket
import subprocess
import threading


class DriverError(Exception):
    """A line the game could not do; `answer` is the program's whole answer."""

    def __init__(self, line, answer):
        super().__init__(f"{line}:{answer.get('text', '')}")
        self.answer = answer


class Stuntline:
    def __init__(self, program, data_dir, args=(), connect_within=60, window=False):
        """Starts `program` (headless, or with `window` in a desktop window, where the game goes on
        running between lines) on `data_dir` with further `args`, and connects to it."""
        command = [program, *(["window"] if window else []), "--driver", "0", "--json", "--data-dir", str(data_dir), *args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.transcript = []
        self._lock = threading.Lock()
        port, key = self._read_until_driver_line(connect_within)
        self._socket = socket.create_connection(("127.0.0.1", port), timeout=connect_within)
        self._socket.settimeout(None)
        self._reader = self._socket.makefile("r", encoding="utf-8")
        self._reader_thread = threading.Thread(target=self._drain, daemon=True)
        self._reader_thread.start()
        hello = self._send({"key": key})
        if not hello.get("ok"):
            raise DriverError("key", hello)

    # -- the session's output ------------------------------------------------------------------

    def _read_until_driver_line(self, within):
        for text in self.process.stdout:
            line = json.loads(text)
            self.transcript.append(line)
            fields = line.get("fields", {})
            if line.get("kind") == "server" and "port" in fields and "key" in fields:
                return fields["port"], fields["key"]
        raise RuntimeError(f"stuntline ended before its driver listened (exit {self.process.wait()})")

    def _drain(self):
        for text in self.process.stdout:
            try:
                line = json.loads(text)
            except ValueError:
                continue
            with self._lock:
                self.transcript.append(line)

    # -- lines ---------------------------------------------------------------------------------

    def _send(self, request):
        self._socket.sendall((json.dumps(request) + "\n").encode("utf-8"))
        text = self._reader.readline()
        if not text:
            raise ConnectionError("stuntline closed the connection")
        return json.loads(text)

    def do(self, line, check=True):
        answer = self._send({"do": line})
        if check and not answer.get("ok"):
            raise DriverError(line, answer)
        return answer

    def press(self, button, if_shown=False, check=True):
        return self.do(f"press {button}" + (" if shown" if if_shown else ""), check)

    def wait(self, what, within=None, check=True):
        return self.do(f"wait {what}" + (f" within {within}" if within is not None else ""), check)

    def expect(self, what, check=True):
        return self.do(f"expect {what}", check)

    def status(self):
        return self.do("status")

    def state(self):
        return self.do("state")["state"]

    def shot(self, path):
        return self.do(f"shot {path}")

    def quit(self):
        """Ends the session; returns the program's exit code."""
        try:
            self.do("quit", check=False)
        except (ConnectionError, OSError):
            pass
        return self.close()

    def close(self):
        try:
            self._socket.close()
        except OSError:
            pass
        code = self.process.wait(timeout=120)
        self._reader_thread.join(timeout=10)
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.quit()
