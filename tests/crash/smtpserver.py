"""A real SMTP server for the mail tests: aiosmtpd on 127.0.0.1, STARTTLS
required before AUTH, one account (by default user/secret). Prints "ready"
once it accepts connections.

Usage: smtpserver.py PORT CERT KEY OUTPUT [LOGIN PASSWORD [REFUSE_FILE]]

OUTPUT a file: each message's bytes as received are written to it.
OUTPUT a folder: message N is kept as N.eml (zero-padded to three digits)
with its envelope recipients, one a line, in N.rcpt.
REFUSE_FILE: while it exists, RCPT TO is refused for every address it lists.
"""
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, cert, key, output = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
login = sys.argv[5].encode() if len(sys.argv) > 5 else b"user"
password = sys.argv[6].encode() if len(sys.argv) > 6 else b"secret"
refuse_file = sys.argv[7] if len(sys.argv) > 7 else None


class Handler:
    count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if refuse_file and os.path.exists(refuse_file):
            with open(refuse_file) as refused:
                if address in refused.read().split():
                    return "550 refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if os.path.isdir(output):
            Handler.count += 1
            base = os.path.join(output, "%03d" % Handler.count)
            with open(base + ".rcpt", "w") as out:
                out.write("".join(address + "\n" for address in envelope.rcpt_tos))
            with open(base + ".eml", "wb") as out:
                out.write(envelope.original_content)
        else:
            with open(output, "wb") as out:
                out.write(envelope.original_content)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == login and auth_data.password == password
    return AuthResult(success=ok)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
controller = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=context, require_starttls=True,
                        authenticator=authenticate, auth_required=True)
controller.start()
print("ready", flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
