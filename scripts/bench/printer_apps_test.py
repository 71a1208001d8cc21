#!/usr/bin/env python3
"""Checks the IPP client of printer_apps.py: scripts/bench.sh runs it before the table.

Usage: python3 scripts/bench/printer_apps_test.py
"""
import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import printer_apps as pa  # noqa: E402

OK_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"


def response(status, *groups):
    """An IPP response: each group is (tag, [(value tag, name, value)...])."""
    body = struct.pack(">BBHI", 2, 0, status, 1)
    for tag, attributes in groups:
        body += bytes([tag])
        for value_tag, name, value in attributes:
            body += pa.attribute(value_tag, name, value)
    return body + bytes([pa.END_GROUP])


class HttpTest(unittest.TestCase):
    def test_response_is_complete_only_once_its_body_is_whole(self):
        cases = [
            (b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", False),  # headers unfinished
            (OK_HEAD + b"Content-Length: 4\r\n\r\nabc", False),
            (OK_HEAD + b"Content-Length: 4\r\n\r\nabcd", True),
            (OK_HEAD + b"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", False),
            (OK_HEAD + b"Transfer-Encoding: chunked\r\n\r\n3\r\nab", False),
            (OK_HEAD + b"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", True),
            # An interim "100 Continue" is not the answer.
            (b"HTTP/1.1 100 Continue\r\n\r\n", False),
            (b"HTTP/1.1 100 Continue\r\n\r\n" + OK_HEAD + b"Content-Length: 1\r\n\r\nx", True),
            # Without a length the body ends when the server closes.
            (OK_HEAD + b"\r\nabc", False),
        ]
        for data, whole in cases:
            with self.subTest(data=data):
                self.assertEqual(pa.complete(bytearray(data)), whole)

    def test_chunks_are_joined(self):
        self.assertEqual(pa.unchunk(b"3;ext=1\r\nabc\r\na\r\n0123456789\r\n0\r\n\r\n"),
                         b"abc0123456789")

    def test_post_returns_when_the_answer_is_whole_on_a_connection_kept_open(self):
        # The server answers in pieces, chunked, and keeps the connection: the client must not
        # wait for it to close.
        answer = response(0x0000, (pa.OPERATION_GROUP, [(pa.CHARSET, "attributes-charset",
                                                         "utf-8")]))
        listener = socket.socket()
        listener.bind((pa.HOST, 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        received = bytearray()
        done = threading.Event()

        def server():
            conn, _ = listener.accept()
            with conn:
                conn.settimeout(10)
                while not received.endswith(b"REQUEST"):
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    received.extend(chunk)
                conn.sendall(OK_HEAD + b"Transfer-Encoding: chunked\r\n\r\n")
                time.sleep(0.05)
                half = len(answer) // 2
                for piece in (answer[:half], answer[half:]):
                    conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                conn.sendall(b"0\r\n\r\n")
                done.wait(10)
            listener.close()

        thread = threading.Thread(target=server, daemon=True)
        thread.start()
        start = time.monotonic()
        payload = pa.post(port, "/ipp/print/bench", b"REQUEST", time.monotonic() + 10)
        elapsed = time.monotonic() - start
        done.set()
        thread.join(10)
        self.assertEqual(payload, answer)
        self.assertLess(elapsed, 5)
        self.assertIn(b"Content-Length: 7\r\n", received)


class IppTest(unittest.TestCase):
    def test_get_jobs_answer_gives_each_jobs_id_and_state(self):
        answer = response(
            0x0000,
            (pa.OPERATION_GROUP, [(pa.CHARSET, "attributes-charset", "utf-8")]),
            (pa.JOB_GROUP, [(pa.INTEGER, "job-id", 7), (pa.ENUM, "job-state", 9)]),
            (pa.JOB_GROUP, [(pa.INTEGER, "job-id", 8), (pa.ENUM, "job-state", 5),
                            # An additional value (no name) belongs to the attribute before.
                            (pa.KEYWORD, "job-state-reasons", "job-printing"),
                            (pa.KEYWORD, "", "job-incoming")]))
        status, groups = pa.parse(answer)
        self.assertEqual(status, 0)
        jobs = [(g["job-id"][0], g["job-state"][0]) for tag, g in groups if tag == pa.JOB_GROUP]
        self.assertEqual(jobs, [(7, 9), (8, 5)])
        self.assertEqual(groups[2][1]["job-state-reasons"], [b"job-printing", b"job-incoming"])

    def test_negative_integers_and_busy_status(self):
        status, groups = pa.parse(response(pa.STATUS_BUSY,
                                           (pa.JOB_GROUP, [(pa.INTEGER, "job-id", -1)])))
        self.assertEqual(status, pa.STATUS_BUSY)
        self.assertEqual(groups[0][1]["job-id"], [-1])

    def test_request_carries_its_operation_and_attributes(self):
        body = pa.request(pa.GET_JOBS, 42, "ipp://localhost:1/ipp/print/bench",
                          pa.attribute(pa.KEYWORD, "which-jobs", "all"))
        self.assertEqual(struct.unpack_from(">BBHI", body), (2, 0, pa.GET_JOBS, 42))
        _, groups = pa.parse(body)
        self.assertEqual(groups[0][1]["printer-uri"], [b"ipp://localhost:1/ipp/print/bench"])
        self.assertEqual(groups[0][1]["which-jobs"], [b"all"])

    def test_short_answer_is_refused(self):
        with self.assertRaises(ValueError):
            pa.parse(b"\x02\x00\x00")


if __name__ == "__main__":
    unittest.main()
