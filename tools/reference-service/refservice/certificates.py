"""Local certificate authority and server certificate, made with the openssl CLI.

The desktop build trusts the CA file as its extra development trust anchor, so
the CA is made once per state folder and kept; only the server certificate is
reissued when it is missing.
"""

import os
import secrets
import subprocess
import tempfile

CA_SUBJECT = "/O=Tindlemarsh Development/CN=Tindlemarsh Reference Service Local CA"
# Not a host name: clients must match the subjectAltName entries, never a CN fallback.
SERVER_SUBJECT = "/O=Tindlemarsh Development/CN=Tindlemarsh Reference Service"
CA_DAYS = 3650
# Kept under the 825-day ceiling that some TLS clients put on leaf certificates.
SERVER_DAYS = 800

_SERVER_EXTENSIONS = """\
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""


class CertificateError(RuntimeError):
    pass


def _openssl(*args):
    try:
        subprocess.run(
            ["openssl", *args],
            check=True,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
    except FileNotFoundError as exc:
        raise CertificateError("the openssl command is not installed") from exc
    except subprocess.CalledProcessError as exc:
        detail = exc.stderr.decode("utf-8", "replace").strip()
        raise CertificateError(f"openssl {args[0]} failed: {detail}") from exc


def _new_key(path):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)
    os.chmod(path, 0o600)


def _random_serial():
    # Positive, non-zero, 159 bits: what X.509 allows and what verifiers expect.
    return "0x" + format(secrets.randbits(159) | 1, "x")


def ensure_certificates(tls_dir):
    """Creates what is missing in tls_dir; returns (ca_file, cert_file, key_file)."""
    os.makedirs(tls_dir, mode=0o700, exist_ok=True)
    ca_key = os.path.join(tls_dir, "ca.key")
    ca_cert = os.path.join(tls_dir, "ca.pem")
    server_key = os.path.join(tls_dir, "server.key")
    server_cert = os.path.join(tls_dir, "server.pem")

    if not (os.path.exists(ca_key) and os.path.exists(ca_cert)):
        # A new CA invalidates any server certificate signed by an old one.
        for stale in (server_key, server_cert):
            if os.path.exists(stale):
                os.remove(stale)
        with tempfile.TemporaryDirectory(dir=tls_dir) as work:
            key = os.path.join(work, "ca.key")
            cert = os.path.join(work, "ca.pem")
            _new_key(key)
            _openssl(
                "req", "-x509", "-new", "-key", key, "-out", cert,
                "-days", str(CA_DAYS), "-subj", CA_SUBJECT, "-set_serial", _random_serial(),
                "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                "-addext", "subjectKeyIdentifier=hash",
            )
            os.replace(key, ca_key)
            os.replace(cert, ca_cert)

    if not (os.path.exists(server_key) and os.path.exists(server_cert)):
        with tempfile.TemporaryDirectory(dir=tls_dir) as work:
            key = os.path.join(work, "server.key")
            csr = os.path.join(work, "server.csr")
            cert = os.path.join(work, "server.pem")
            ext = os.path.join(work, "server.ext")
            with open(ext, "w", encoding="ascii") as handle:
                handle.write(_SERVER_EXTENSIONS)
            _new_key(key)
            _openssl("req", "-new", "-key", key, "-out", csr, "-subj", SERVER_SUBJECT)
            _openssl(
                "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
                "-set_serial", _random_serial(), "-days", str(SERVER_DAYS),
                "-sha256", "-extfile", ext, "-out", cert,
            )
            os.replace(key, server_key)
            os.replace(cert, server_cert)

    return ca_cert, server_cert, server_key
