#!/usr/bin/env python3
"""Times two printer applications on label jobs: sequential jobs, and a flood of concurrent ones.

Usage: printer_apps.py WORK_DIR LABEL.pwg LABEL.png APP_NAME APP_COMMAND APP_DRIVER
                       [APP_NAME APP_COMMAND APP_DRIVER ...]
APP_COMMAND is the program (its `server` and `add` sub-commands are used), APP_DRIVER the
driver of the one printer each run adds. Every run starts a fresh server in a folder of its own
on a loopback port, adds one printer whose socket:// device is a sink on 127.0.0.1 (it reads and
discards what the printer sends), sends the jobs from this process over IPP on 127.0.0.1, and
stops the server. A run that has not ended within BENCH_APP_TIMEOUT seconds (default 60) is
reported as wedged, one whose server ended as crashed; either way its server is killed.
BENCH_APP_ROUNDS (default 3) sets the number of runs of each case; the applications take turns.
The column "x NAME" is each application's median time over that of the last one.

Run it in a network namespace of its own (unshare --net): a server that listens on every
address then still reaches loopback clients only.
"""
import os
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

ROUNDS = int(os.environ.get("BENCH_APP_ROUNDS", "3"))
TIMEOUT = float(os.environ.get("BENCH_APP_TIMEOUT", "60"))
# The servers' log level (their logs stay in the run folders); "info" tells what each job did.
LOG_LEVEL = os.environ.get("BENCH_APP_LOG_LEVEL", "error")
HOST = "127.0.0.1"
PRINTER = "bench"

# IPP operations, delimiters and value tags.
PRINT_JOB, GET_JOB_ATTRIBUTES, GET_JOBS = 0x0002, 0x0009, 0x000A
OPERATION_GROUP, JOB_GROUP, END_GROUP = 0x01, 0x02, 0x03
INTEGER, ENUM = 0x21, 0x23
URI, CHARSET, LANGUAGE, NAME, KEYWORD, MIME = 0x45, 0x47, 0x48, 0x42, 0x44, 0x49
STATUS_OK_MAX, STATUS_BUSY = 0x00FF, 0x0507
TERMINAL_STATES = {7: "canceled", 8: "aborted", 9: "completed"}


class Wedged(Exception):
    """The run did not end by its deadline."""


def attribute(tag, name, value):
    if isinstance(value, int):
        data = struct.pack(">i", value)
    else:
        data = value.encode()
    return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(data)) + data


def request(operation, request_id, printer_uri, extra=b""):
    return (struct.pack(">BBHI", 2, 0, operation, request_id) + bytes([OPERATION_GROUP])
            + attribute(CHARSET, "attributes-charset", "utf-8")
            + attribute(LANGUAGE, "attributes-natural-language", "en")
            + attribute(URI, "printer-uri", printer_uri)
            + attribute(NAME, "requesting-user-name", "bench") + extra + bytes([END_GROUP]))


def parse(body):
    """Returns (status, groups): groups is a list of (group tag, {name: [values]})."""
    if len(body) < 8:
        raise ValueError("short IPP response")
    status = struct.unpack_from(">H", body, 2)[0]
    groups, at, name = [], 8, None
    while at < len(body):
        tag = body[at]
        at += 1
        if tag == END_GROUP:
            break
        if tag < 0x10:
            groups.append((tag, {}))
            continue
        name_length = struct.unpack_from(">H", body, at)[0]
        at += 2
        if name_length:
            name = body[at:at + name_length].decode(errors="replace")
        at += name_length
        value_length = struct.unpack_from(">H", body, at)[0]
        at += 2
        raw = body[at:at + value_length]
        at += value_length
        value = struct.unpack(">i", raw)[0] if tag in (INTEGER, ENUM) and value_length == 4 else raw
        if groups and name is not None:
            groups[-1][1].setdefault(name, []).append(value)
    return status, groups


def post(port, path, body, deadline):
    """Sends one IPP request over HTTP/1.1 on 127.0.0.1; returns the IPP response body."""
    remaining = deadline - time.monotonic()
    if remaining <= 0:
        raise Wedged("deadline passed")
    with socket.create_connection((HOST, port), timeout=remaining) as conn:
        head = (f"POST {path} HTTP/1.1\r\nHost: localhost:{port}\r\n"
                f"Content-Type: application/ipp\r\nContent-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n").encode()
        try:
            conn.sendall(head + body)
        except socket.timeout as e:
            raise Wedged("the server took no more of the request by the deadline") from e
        except (BrokenPipeError, ConnectionResetError):
            pass  # The server may answer (busy) before it has read the whole document.
        data = bytearray()
        while not complete(data):
            try:
                chunk = conn.recv(65536)
            except socket.timeout as e:
                raise Wedged("no answer by the deadline") from e
            if not chunk:
                break
            data += chunk
    head_end = data.find(b"\r\n\r\n")
    if head_end < 0:
        raise ConnectionError("no HTTP response")
    headers = data[:head_end].decode("latin-1").lower()
    payload = bytes(data[head_end + 4:])
    if "transfer-encoding: chunked" in headers:
        payload = unchunk(payload)
        if payload is None:
            raise ConnectionError("short HTTP response")
    return payload


def unchunk(payload):
    """The body of a chunked HTTP message; None while incomplete."""
    out, at = bytearray(), 0
    while True:
        line_end = payload.find(b"\r\n", at)
        if line_end < 0:
            return None
        size = int(payload[at:line_end].split(b";")[0] or b"0", 16)
        if size == 0:
            return bytes(out)
        if len(payload) < line_end + 2 + size:
            return None
        out += payload[line_end + 2:line_end + 2 + size]
        at = line_end + 2 + size + 2


def complete(data):
    """True once the HTTP response in `data` is whole (the server may keep the connection)."""
    head_end = data.find(b"\r\n\r\n")
    if head_end < 0:
        return False
    headers = data[:head_end].decode("latin-1").lower().split("\r\n")
    if headers[0].split()[1:2] == ["100"]:  # "100 Continue": the answer follows.
        del data[:head_end + 4]
        return complete(data)
    body = bytes(data[head_end + 4:])
    for line in headers[1:]:
        name, _, value = line.partition(":")
        if name.strip() == "content-length":
            return len(body) >= int(value)
        if name.strip() == "transfer-encoding" and "chunked" in value:
            return unchunk(body) is not None
    return False


class App:
    """One server run: its folder, its printer and its device sink."""

    def __init__(self, name, command, driver, folder):
        self.name, self.command, self.driver, self.folder = name, command, driver, folder
        self.process = None
        self.port = free_port()
        self.path = f"/ipp/print/{PRINTER}"
        self.uri = f"ipp://localhost:{self.port}{self.path}"
        self.request_id = 0
        self.lock = threading.Lock()
        self.sink = Sink()

    def env(self):
        env = dict(os.environ)
        # The server's local socket lies in the run's folder (root's lies in /run, which
        # bench.sh makes a private one), and so does LPrint's state file (SNAP_DATA).
        env.update(XDG_RUNTIME_DIR=self.folder, HOME=self.folder, SNAP_DATA=self.folder,
                   TMPDIR=self.folder)
        return env

    def start(self, deadline):
        os.makedirs(self.folder + "/spool", exist_ok=True)
        options = [f"server-port={self.port}", f"spool-directory={self.folder}/spool",
                   f"log-file={self.folder}/log", f"log-level={LOG_LEVEL}", "auth-service=none"]
        # Our application is told its state folder; LPrint finds its state file through
        # SNAP_DATA (env()).
        if self.name == "tavro":
            options.append(f"state-directory={self.folder}/state")
        argv = [self.command, "server"]
        for option in options:
            argv += ["-o", option]
        with open(self.folder + "/stderr", "wb") as err:
            self.process = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                            stdout=err, stderr=err, start_new_session=True)
        # The sub-commands talk to the server over its port: through the local socket, a
        # client that cannot reach the server starts a private one of its own and waits for it.
        system = ["-u", f"ipp://localhost:{self.port}/ipp/system"]
        while subprocess.run([self.command, "status"] + system, env=self.env(),
                             capture_output=True, check=False, timeout=30).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                with open(self.folder + "/stderr", errors="replace") as err:
                    raise RuntimeError(f"the server did not start: {err.read().strip()}")
            time.sleep(0.05)
        add = subprocess.run([self.command, "add", "-d", PRINTER, "-m", self.driver, "-v",
                              f"socket://{HOST}:{self.sink.port}"] + system, env=self.env(),
                             capture_output=True, text=True, check=False, timeout=60)
        if add.returncode != 0:
            raise RuntimeError(f"adding the printer failed: {add.stderr.strip()}")

    def stop(self):
        """Ends the server: SIGTERM, then SIGKILL to its process group after 10 seconds."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.sink.close()

    def threads_waiting(self):
        """How the server's threads stand, from the kernel: "N threads, M waiting on a lock"."""
        tasks = f"/proc/{self.process.pid}/task"
        try:
            names = os.listdir(tasks)
        except OSError:
            return "server gone"
        waiting = 0
        for name in names:
            try:
                with open(f"{tasks}/{name}/wchan") as f:
                    waiting += f.read().startswith("futex")
            except OSError:
                pass
        return f"{len(names)} threads, {waiting} waiting on a lock"

    def kill(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.sink.close()

    def next_id(self):
        with self.lock:
            self.request_id += 1
            return self.request_id

    def print_job(self, document, format_, deadline):
        """Returns (IPP status, job id or 0)."""
        extra = (attribute(NAME, "job-name", "label") + attribute(MIME, "document-format", format_))
        body = request(PRINT_JOB, self.next_id(), self.uri, extra) + document
        status, groups = parse(post(self.port, self.path, body, deadline))
        ids = [v for _, attrs in groups for v in attrs.get("job-id", [])]
        return status, (ids[0] if ids else 0)

    def job_state(self, job_id, deadline):
        extra = attribute(INTEGER, "job-id", job_id)
        status, groups = parse(post(self.port, self.path,
                                    request(GET_JOB_ATTRIBUTES, self.next_id(), self.uri, extra),
                                    deadline))
        states = [v for _, attrs in groups for v in attrs.get("job-state", [])]
        return states[0] if status <= STATUS_OK_MAX and states else 0

    def jobs(self, which, deadline):
        """{job id: job state} of the printer's jobs (`which`: all, not-completed...)."""
        extra = (attribute(KEYWORD, "which-jobs", which)
                 + attribute(KEYWORD, "requested-attributes", "job-id")
                 + struct.pack(">BH", KEYWORD, 0) + struct.pack(">H", 9) + b"job-state")
        status, groups = parse(post(self.port, self.path,
                                    request(GET_JOBS, self.next_id(), self.uri, extra), deadline))
        if status > STATUS_OK_MAX:
            raise ConnectionError(f"Get-Jobs failed with status 0x{status:04x}")
        jobs = {}
        for tag, attrs in groups:
            if tag == JOB_GROUP and attrs.get("job-id") and attrs.get("job-state"):
                jobs[attrs["job-id"][0]] = attrs["job-state"][0]
        return jobs


class Sink:
    """A TCP listener on 127.0.0.1 that reads and discards what printers send it."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((HOST, 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.received = 0
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.closed:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.drain, args=(conn,), daemon=True).start()

    def drain(self, conn):
        with conn:
            conn.settimeout(TIMEOUT)
            try:
                while chunk := conn.recv(65536):
                    with self.lock:
                        self.received += len(chunk)
            except OSError:
                pass

    def close(self):
        self.closed = True
        self.listener.close()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def sequential(app, documents, count, deadline):
    """Sends the jobs one after another, each once the one before it has ended; the documents
    ((format, bytes) pairs) take turns."""
    result = {"completed": 0, "busy": 0, "other": 0}
    for i in range(count):
        format_, document = documents[i % len(documents)]
        status, job_id = app.print_job(document, format_, deadline)
        if status == STATUS_BUSY:
            result["busy"] += 1
            continue
        if status > STATUS_OK_MAX or not job_id:
            result["other"] += 1
            continue
        while (state := app.job_state(job_id, deadline)) not in TERMINAL_STATES:
            time.sleep(0.01)
        result["completed" if state == 9 else "other"] += 1
    return result


def concurrent(app, documents, count, deadline):
    """Sends the jobs all at once from as many connections, the documents taking turns; waits
    for every job taken to end."""
    answers = [None] * count

    def client(i):
        format_, document = documents[i % len(documents)]
        try:
            answers[i] = app.print_job(document, format_, deadline)
        except Wedged:
            answers[i] = "wedged"
        except (OSError, ValueError):
            answers[i] = "error"

    clients = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(count)]
    for thread in clients:
        thread.start()
    # The printer keeps a bounded history of ended jobs: the states are gathered while the
    # jobs run, not only at the end.
    seen = {}
    while True:
        try:
            seen.update(app.jobs("all", deadline))
        except (OSError, ValueError) as e:
            if app.process.poll() is not None:
                raise ConnectionError("the server has ended") from e
            if time.monotonic() > deadline:
                raise Wedged("no answer to Get-Jobs") from e
        if all(not thread.is_alive() for thread in clients):
            taken = [a[1] for a in answers if isinstance(a, tuple) and a[0] <= STATUS_OK_MAX]
            if all(seen.get(job_id) in TERMINAL_STATES for job_id in taken):
                break
        if time.monotonic() > deadline:
            raise Wedged("jobs still pending")
        time.sleep(0.05)
    if "wedged" in answers:
        raise Wedged("a client had no answer")
    busy = sum(1 for a in answers if isinstance(a, tuple) and a[0] == STATUS_BUSY)
    completed = sum(1 for a in answers
                    if isinstance(a, tuple) and a[0] <= STATUS_OK_MAX and seen.get(a[1]) == 9)
    return {"completed": completed, "busy": busy, "other": count - completed - busy}


def run(spec, case, work, round_):
    name, command, driver = spec
    mode, count, label, documents = case
    folder = f"{work}/{name}-{count}-{mode}-{label}-{round_}"
    app = App(name, command, driver, folder)
    deadline = time.monotonic() + TIMEOUT
    try:
        app.start(deadline)
        start = time.monotonic()
        result = (sequential if mode == "sequential" else concurrent)(app, documents, count,
                                                                      deadline)
        result["seconds"] = time.monotonic() - start
        result["bytes"] = app.sink.received
        app.stop()
        return result
    except (Wedged, OSError, ValueError, RuntimeError, subprocess.SubprocessError) as e:
        # A server that has ended after it started crashed; one that runs but has not answered
        # by the deadline is wedged.
        ended = app.process.poll() if app.process else None
        if isinstance(e, RuntimeError):
            failure = f"failed: {e}"
        elif ended is not None:
            how = f"signal {-ended}" if ended < 0 else f"status {ended}"
            failure = f"crashed: the server ended with {how}"
        elif isinstance(e, (Wedged, subprocess.TimeoutExpired)):
            failure = f"wedged: {e}; {app.threads_waiting()}"
        else:
            failure = f"failed: {e}"
        app.kill()
        return {"failed": failure}
    except BaseException:
        app.kill()
        raise


def main():
    work, pwg_file, png_file = sys.argv[1:4]
    specs = [tuple(sys.argv[i:i + 3]) for i in range(4, len(sys.argv), 3)]
    with open(pwg_file, "rb") as f:
        pwg = f.read()
    with open(png_file, "rb") as f:
        png = f.read()
    pwg, png = ("image/pwg-raster", pwg), ("image/png", png)
    # Raster jobs print while they arrive (one at a time: the others are answered busy); PNG
    # jobs are queued. In the mixed flood raster jobs arrive while PNG jobs print.
    cases = [("sequential", 20, "pwg-raster", [pwg]),
             ("concurrent", 200, "pwg-raster", [pwg]),
             ("sequential", 20, "png", [png]),
             ("concurrent", 200, "png", [png]),
             ("concurrent", 200, "png+pwg-raster", [png, pwg])]

    print(f"Printer applications: one ZPL printer at 203 dpi, jobs of one 4 x 6 in label; "
          f"median of {ROUNDS} interleaved runs (failed: wedged, no end after {TIMEOUT:.0f} s, "
          "or crashed)")
    print(f"{'job':<32}{'app':<8}{'total s':>9}{'done':>6}{'busy':>6}{'other':>6}"
          f"{'failed':>8}{'kB out':>9}{'x ' + specs[-1][0]:>10}")
    for case in cases:
        mode, count, label, _ = case
        label = f"{count}-{mode}-{label}"
        results = {spec[0]: [] for spec in specs}
        for round_ in range(ROUNDS):
            for spec in specs:
                results[spec[0]].append(run(spec, case, work, round_))
        lines, medians = [], {}
        for spec in specs:
            runs = results[spec[0]]
            ended = [r for r in runs if "failed" not in r]
            failed = len(runs) - len(ended)
            if ended:
                med = {k: statistics.median(r[k] for r in ended)
                       for k in ("seconds", "completed", "busy", "other", "bytes")}
                medians[spec[0]] = med["seconds"]
                text = (f"{med['seconds']:9.3f}{med['completed']:6.0f}{med['busy']:6.0f}"
                        f"{med['other']:6.0f}{failed:8d}{med['bytes'] / 1024:9.0f}")
            else:
                text = f"{'failed':>9}{'-':>6}{'-':>6}{'-':>6}{failed:8d}{'-':>9}"
            lines.append((spec[0], f"{label:<32}{spec[0]:<8}{text}"))
        reference = medians.get(specs[-1][0])
        for name, line in lines:
            mine = medians.get(name)
            ratio = f"{mine / reference:10.2f}" if mine and reference else f"{'-':>10}"
            print(line + ratio, flush=True)
        for spec in specs:
            for r in results[spec[0]]:
                if "failed" in r:
                    print(f"  {spec[0]} {r['failed']}", flush=True)


if __name__ == "__main__":
    main()
