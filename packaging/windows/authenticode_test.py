#!/usr/bin/env python3
"""Authenticode signatures of what the Windows build ships, made with a throwaway code-signing
certificate: the per-user installer, the uninstaller it writes, the package for every user and
the programs inside both verify with `osslsigncode verify`; one changed byte breaks a
signature.

Environment: TINDLEMARSH_SIGNED_INSTALLER and TINDLEMARSH_SIGNED_MSI (both installers, signed
with TINDLEMARSH_AUTHENTICODE_CERT), TINDLEMARSH_SCRATCH (a folder for a Wine prefix).
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.wine_prefix import WinePrefix

INSTALLER = os.environ.get("TINDLEMARSH_SIGNED_INSTALLER", "")
MSI = os.environ.get("TINDLEMARSH_SIGNED_MSI", "")
CERT = os.environ.get("TINDLEMARSH_AUTHENTICODE_CERT", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")
PROGRAMS = ["tindlemarsh-desktop.exe", "tindlemarsh-invoke.exe"]


def verify(path):
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", CERT, "-in", path],
                            capture_output=True, text=True)
    return result.returncode == 0, result.stdout + result.stderr


class AuthenticodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_SIGNED_INSTALLER", INSTALLER),
                            ("TINDLEMARSH_SIGNED_MSI", MSI),
                            ("TINDLEMARSH_AUTHENTICODE_CERT", CERT),
                            ("TINDLEMARSH_SCRATCH", SCRATCH)]:
            if not value:
                raise AssertionError(f"{name} is not set")
        cls.work = tempfile.mkdtemp(dir=SCRATCH, prefix="authenticode-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertSigned(self, path):
        verified, output = verify(path)
        self.assertTrue(verified, f"{path}: {output}")

    def test_both_installers_and_the_programs_they_install_are_signed(self):
        for installer in [INSTALLER, MSI]:
            with self.subTest(installer=os.path.basename(installer)):
                self.assertSigned(installer)

        # The programs in the package were signed before it was made.
        extracted = os.path.join(self.work, "msi")
        os.makedirs(extracted)
        listed = subprocess.run(["msiextract", "-C", extracted, MSI], capture_output=True,
                                text=True, check=True).stdout.splitlines()
        for name in PROGRAMS:
            with self.subTest(package=name):
                (path,) = [os.path.join(extracted, entry) for entry in listed
                           if os.path.basename(entry) == name]
                self.assertSigned(path)

        # The per-user installer writes its uninstaller at install time: install it to see it.
        prefix = WinePrefix(os.path.join(self.work, "prefix"))
        try:
            self.assertEqual(prefix.run(INSTALLER, "/S").returncode, 0)
            for name in PROGRAMS + ["uninstall.exe"]:
                with self.subTest(installed=name):
                    self.assertSigned(os.path.join(prefix.install_dir, name))
        finally:
            prefix.close()

    def test_a_changed_byte_breaks_the_signature(self):
        for installer in [INSTALLER, MSI]:
            with self.subTest(installer=os.path.basename(installer)):
                changed = os.path.join(self.work, "changed-" + os.path.basename(installer))
                with open(installer, "rb") as original:
                    content = bytearray(original.read())
                content[len(content) // 3] ^= 0x01
                with open(changed, "wb") as out:
                    out.write(content)
                verified, output = verify(changed)
                self.assertFalse(verified, output)


if __name__ == "__main__":
    unittest.main()
