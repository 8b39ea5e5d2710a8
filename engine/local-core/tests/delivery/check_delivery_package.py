#!/usr/bin/env python3
"""Recomputes every SHA-256 of a delivery package and compares it with what
the manifest, the verification report, the package record and the package
ZIP say. Prints one line per comparison and exits 1 on any difference.

    check_delivery_package.py <project folder> <package record JSON file>
"""
import hashlib
import json
import sys
import zipfile
from pathlib import Path


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def main() -> int:
    root = Path(sys.argv[1])
    record = json.loads(Path(sys.argv[2]).read_text(encoding="utf-8"))
    failures = 0

    def expect(label: str, actual, expected) -> None:
        nonlocal failures
        same = actual == expected
        failures += 0 if same else 1
        print(f"{'equal' if same else 'DIFFERENT'}  {label}")

    files = {
        "manuscript.md": (record["markdownPath"], record["markdownSha256"]),
        "manuscript.docx": (record["docxPath"], record["docxSha256"]),
        "verification-report.json": (record["verificationReportPath"], record["verificationReportSha256"]),
        "manifest.json": (record["manifestPath"], record["manifestSha256"]),
    }
    contents = {name: (root / path).read_bytes() for name, (path, _) in files.items()}
    for name, (_, digest) in files.items():
        expect(f"record {name}", sha256(contents[name]), digest)

    package_bytes = (root / record["packagePath"]).read_bytes()
    expect("record package ZIP", sha256(package_bytes), record["sha256"])
    with zipfile.ZipFile(root / record["packagePath"]) as archive:
        names = archive.namelist()
        expect("ZIP entry order", names,
               ["manifest.json", "verification-report.json", "manuscript.md", "manuscript.docx"])
        for name in names:
            expect(f"ZIP entry {name}", sha256(archive.read(name)), sha256(contents[name]))

    manifest = json.loads(contents["manifest.json"])
    report = json.loads(contents["verification-report.json"])
    by_path = {path: contents[name] for name, (path, _) in files.items()}
    for source, entries in (("manifest", manifest["files"]), ("report", report["files"])):
        for entry in entries:
            data = by_path[entry["path"]]
            expect(f"{source} {entry['kind']} sha256", sha256(data), entry["sha256"])
            expect(f"{source} {entry['kind']} bytes", len(data), entry["bytes"])
    expect("manifest lists three files", len(manifest["files"]), 3)
    expect("report lists two files", len(report["files"]), 2)
    for chapter in manifest["chapters"]:
        artifact = (root / chapter["artifactPath"]).read_bytes()
        expect(f"chapter {chapter['chapterNo']} artifact", sha256(artifact), chapter["artifactSha256"])

    print("all equal" if failures == 0 else f"{failures} different")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
