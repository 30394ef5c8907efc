#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""SMTP test server for the mail tests: implicit TLS on 127.0.0.1, AUTH LOGIN required.

Prints the port it listens on as the first line of standard output, then serves until
terminated. Every accepted message is stored in --maildir as NNN.eml (the bytes received,
dot-stuffing undone) and NNN.json (the same message as Python's email package reads it,
so the tests check the encoding against an independent decoder). Every session (a
connection past its TLS handshake) is recorded in --maildir/sessions.log, a line "open"
when it starts and "closed" once it has ended: a test waits for that record instead of
waiting for a while and hoping nothing more arrives.
"""
import argparse
import asyncio
import base64
import email
import email.header
import email.policy
import email.utils
import json
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def display_name_rfc2047(message):
    """The From field's display name by the older decoder of the email package.

    Python 3.11's address parser keeps the blanks between two adjacent encoded words of a
    display name (CPython gh-128110); RFC 2047 section 6.2 has them ignored, as this decoder
    does. A long name that must be encoded is sent as several encoded words.
    """
    raw = message.get_all("From", failobj=[None])[0]
    if raw is None:
        return None
    value = str(raw).replace("\r", "").replace("\n", "").strip()
    if not value.endswith(">") or " <" not in value:
        return None
    phrase = value[:value.rindex(" <")].strip()
    if phrase.startswith('"') and phrase.endswith('"') and len(phrase) >= 2:
        return email.utils.unquote(phrase)
    return str(email.header.make_header(email.header.decode_header(phrase)))


def summary(raw, envelope):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    sender = message["From"]
    legacy = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = {
        "mail_from": envelope.mail_from,
        "rcpt_tos": list(envelope.rcpt_tos),
        "from_name": sender.addresses[0].display_name if sender and sender.addresses else None,
        "from_name_rfc2047": display_name_rfc2047(legacy),
        "from_address": sender.addresses[0].addr_spec if sender and sender.addresses else None,
        "to": [a.addr_spec for a in message["To"].addresses] if message["To"] else [],
        "subject": str(message["Subject"]) if message["Subject"] is not None else None,
        "date": str(message["Date"]) if message["Date"] is not None else None,
        "message_id": message["Message-ID"],
        "mime_version": message["MIME-Version"],
        "content_type": message.get_content_type(),
        "defects": [repr(d) for d in message.defects],
        "body_lines": None,
        "text_charset": None,
        "text_transfer_encoding": None,
        "attachments": [],
    }
    for part in message.walk():
        if part.is_multipart():
            out["defects"] += [repr(d) for d in part.defects]
            continue
        out["defects"] += [repr(d) for d in part.defects]
        if part.get_content_disposition() == "attachment":
            out["attachments"].append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "data_base64": base64.b64encode(part.get_payload(decode=True)).decode(),
            })
        elif part.get_content_type() == "text/plain" and out["body_lines"] is None:
            out["body_lines"] = part.get_content().splitlines()
            out["text_charset"] = part.get_content_charset()
            out["text_transfer_encoding"] = part["Content-Transfer-Encoding"]
    return out


def record_session(maildir, event):
    with open(os.path.join(maildir, "sessions.log"), "a", encoding="ascii") as f:
        f.write(event + "\n")


class Handler:
    def __init__(self, maildir, refused, refused_senders, data_reply, accept_delay, drop_after_dot):
        self.maildir = maildir
        self.refused = refused
        self.refused_senders = refused_senders
        self.data_reply = data_reply
        self.accept_delay = accept_delay
        self.drop_after_dot = drop_after_dot
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address in self.refused_senders:
            return "553 5.7.1 <%s>: Sender address rejected: not owned by user" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        raw = envelope.original_content
        base = os.path.join(self.maildir, "%03d" % self.count)
        # Write the summary last and by renaming, so a reader never sees half a message.
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            json.dump(summary(raw, envelope), f, ensure_ascii=False)
        os.replace(base + ".tmp", base + ".json")
        if self.drop_after_dot:
            # The message is stored; the link ends before any verdict is given.
            server.transport.abort()
            await asyncio.Future()  # cancelled when the connection is reported lost
        if self.accept_delay:
            # The message is stored; the verdict comes late, as from a slow content filter.
            await asyncio.sleep(self.accept_delay)
        return self.data_reply or "250 2.0.0 Message accepted"


class RecordingSMTP(SMTP):
    """Records in sessions.log when each session starts and ends."""

    maildir = None

    def connection_made(self, transport):
        record_session(self.maildir, "open")
        super().connection_made(transport)

    def connection_lost(self, error):
        super().connection_lost(error)
        record_session(self.maildir, "closed")

    def _timeout_cb(self):
        # An idle client is cut off at once, as mail servers do, instead of aiosmtpd's close,
        # which waits up to 30 s for the client's TLS farewell before the link really ends.
        self.transport.abort()


class DroppingSMTP(RecordingSMTP):
    """Says 354 to DATA, then closes the link before any of the message is taken."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        self.transport.close()


class HeloOnlySMTP(RecordingSMTP):
    """An old server: EHLO is unknown, HELO works."""

    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.2 Command not recognized")


class SilentProtocol(asyncio.Protocol):
    """Completes TLS, then never says a word."""

    def connection_made(self, transport):
        record_session(RecordingSMTP.maildir, "open")
        self.transport = transport

    def connection_lost(self, error):
        record_session(RecordingSMTP.maildir, "closed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--refuse-sender", action="append", default=[])
    parser.add_argument("--data-reply", default="",
                        help="reply to the final '.' instead of 250 (the message is still stored)")
    parser.add_argument("--accept-delay", type=float, default=0.0,
                        help="seconds to wait before answering the final '.'")
    parser.add_argument("--idle-timeout", type=float, default=300.0,
                        help="seconds of silence from the client after which the server hangs up")
    parser.add_argument("--mode", choices=["normal", "drop-data", "drop-after-dot", "silent", "helo-only"],
                        default="normal")
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        # handled=False lets aiosmtpd send the 235 or 535 reply itself.
        return AuthResult(success=ok, handled=False)

    handler = Handler(args.maildir, set(args.refuse), set(args.refuse_sender), args.data_reply,
                      args.accept_delay, args.mode == "drop-after-dot")
    RecordingSMTP.maildir = args.maildir
    smtp_class = {"drop-data": DroppingSMTP, "helo-only": HeloOnlySMTP}.get(args.mode, RecordingSMTP)

    def factory():
        if args.mode == "silent":
            return SilentProtocol()
        # With implicit TLS aiosmtpd does not see the link as encrypted, hence
        # auth_require_tls=False; AUTH is still required before MAIL.
        return smtp_class(handler, hostname="smtp.test.localhost", authenticator=authenticator,
                          auth_required=True, auth_require_tls=False, timeout=args.idle_timeout)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(8)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    loop.run_until_complete(loop.create_server(factory, sock=sock, ssl=context))
    # The test holds our standard input open; when it ends (even by a crash) we end too.
    def parent_gone():
        if not os.read(sys.stdin.fileno(), 4096):
            loop.stop()
    loop.add_reader(sys.stdin.fileno(), parent_gone)
    print(sock.getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
