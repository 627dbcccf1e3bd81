#!/usr/bin/env python3
"""The resources of a Windows program as it ships: the product's icon at every size Windows asks
for, a version block that names the product, its maker, this version and the file, and a
manifest that asks for the common controls of version 6 and nothing else. Read with wrestool and
icotool (icoutils), as the files are, without Windows.

Environment: TINDLEMARSH_PROGRAM (the shipped program), TINDLEMARSH_FILE_NAME (the name it ships
under), TINDLEMARSH_VERSION.
"""
import os
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness.wine_prefix import PRODUCT_NAME

PROGRAM = os.environ.get("TINDLEMARSH_PROGRAM", "")
FILE_NAME = os.environ.get("TINDLEMARSH_FILE_NAME", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
COMPANY_NAME = "Orvanthide"

RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


def resource(program, kind, raw=True):
    """The bytes of the one resource of `kind` in `program`: raw, or as wrestool rebuilds it."""
    command = ["wrestool", "--extract", f"--type={kind}"] + (["--raw"] if raw else [])
    data = subprocess.run(command + [program], capture_output=True, check=True).stdout
    if not data:
        raise AssertionError(f"{program} has no resource of type {kind}")
    return data


def version_block(data):
    """The fixed file information and the strings of a VS_VERSIONINFO resource."""
    def node(offset):
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_start:value_start + value_size]
        children, child = [], (value_start + value_size + 3) & ~3
        while child < offset + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    assert key == "VS_VERSION_INFO", key
    strings = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, entries, _ in tables:
                for entry, text, _, _ in entries:
                    strings[entry] = text.decode("utf-16-le").rstrip("\0")
    return fixed, strings


class WindowsResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_PROGRAM", PROGRAM), ("TINDLEMARSH_FILE_NAME", FILE_NAME),
                            ("TINDLEMARSH_VERSION", VERSION)]:
            if not value:
                raise AssertionError(f"{name} is not set")

    def test_the_icon_has_every_size_from_16_to_256(self):
        with tempfile.TemporaryDirectory() as scratch:
            icon = os.path.join(scratch, "program.ico")
            with open(icon, "wb") as file:
                file.write(resource(PROGRAM, RT_GROUP_ICON, raw=False))
            listing = subprocess.run(["icotool", "--list", icon], capture_output=True, text=True,
                                     check=True).stdout
        sizes = []
        for line in listing.splitlines():
            fields = dict(field[2:].split("=", 1) for field in line.split() if "=" in field)
            sizes.append((int(fields["width"]), int(fields["height"])))
        self.assertEqual(sorted(sizes), [(size, size) for size in (16, 24, 32, 48, 64, 128, 256)])

    def test_the_version_block_names_the_product_its_maker_and_this_version(self):
        fixed, strings = version_block(resource(PROGRAM, RT_VERSION))
        self.assertEqual(strings, {
            "CompanyName": COMPANY_NAME,
            "FileDescription": PRODUCT_NAME,
            "FileVersion": VERSION,
            "InternalName": os.path.splitext(FILE_NAME)[0],
            "OriginalFilename": FILE_NAME,
            "ProductName": PRODUCT_NAME,
            "ProductVersion": VERSION,
        })
        # The numbers Windows compares and shows beside the strings: major.minor.patch.0.
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        major, minor, patch = (int(part) for part in VERSION.split("."))
        expected = ((major << 16) | minor, patch << 16)
        self.assertEqual(((file_ms, file_ls), (product_ms, product_ls)), (expected, expected))

    def test_the_manifest_asks_only_for_the_common_controls_of_version_6(self):
        namespace = "{urn:schemas-microsoft-com:asm.v1}"
        assembly = ElementTree.fromstring(resource(PROGRAM, RT_MANIFEST))
        self.assertEqual(assembly.tag, namespace + "assembly")
        self.assertEqual([child.tag for child in assembly], [namespace + "dependency"])
        identities = assembly.findall(f"./{namespace}dependency/{namespace}dependentAssembly/"
                                      f"{namespace}assemblyIdentity")
        self.assertEqual([identity.attrib for identity in identities], [{
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        }])


if __name__ == "__main__":
    unittest.main()
