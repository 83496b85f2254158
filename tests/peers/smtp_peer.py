"""A loopback SMTP server for tests: STARTTLS, implicit TLS or plain, with an
optional login. Each message received is appended as one JSON line to the output
file. Prints READY once it listens."""
import json
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, mode, cert, key, user, password, out = sys.argv[1:8]


class Handler:
    async def handle_DATA(self, server, session, envelope):
        with open(out, "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "from": envelope.mail_from,
                "to": envelope.rcpt_tos,
                "data": envelope.content.decode("utf-8", "replace"),
                "tls": session.ssl is not None or mode == "implicit",
                "login": (session.login_data.decode() if isinstance(session.login_data, bytes)
                          else session.login_data),
            }) + "\n")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login.decode() == user and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
kwargs = dict(hostname="127.0.0.1", port=int(port), authenticator=authenticate,
              auth_require_tls=True, auth_required=bool(user))
if mode == "starttls":
    kwargs["tls_context"] = context
    kwargs["require_starttls"] = True
elif mode == "implicit":
    kwargs["ssl_context"] = context
    # aiosmtpd counts only STARTTLS as TLS for its login rule.
    kwargs["auth_require_tls"] = False
controller = Controller(Handler(), **kwargs)
controller.start()
print("READY", flush=True)
try:
    while True:
        time.sleep(1)
except KeyboardInterrupt:
    pass
finally:
    controller.stop()
