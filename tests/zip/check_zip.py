# Python's zipfile as a judge: testzip(), then every entry, in order, byte for byte.
#   check_zip.py ARCHIVE MANIFEST [PASSWORD]   (MANIFEST: lines "name<TAB>file", file empty
#                                              for folder entries)
import sys
import zipfile

path, manifest = sys.argv[1], sys.argv[2]
password = sys.argv[3].encode() if len(sys.argv) > 3 else None
expected = []
with open(manifest, encoding="utf-8") as m:
    for line in m:
        name, _, file = line.rstrip("\n").partition("\t")
        expected.append((name, file))
with zipfile.ZipFile(path) as z:
    if password:
        z.setpassword(password)
    bad = z.testzip()
    if bad is not None:
        sys.exit(f"testzip: bad entry {bad}")
    names = [i.filename for i in z.infolist()]
    want = [n for n, _ in expected]
    if names != want:
        sys.exit(f"names {names} != expected {want}")
    for name, file in expected:
        data = z.read(name)
        ref = b""
        if file:
            with open(file, "rb") as f:
                ref = f.read()
        if data != ref:
            sys.exit(f"{name}: {len(data)} bytes read differ from the {len(ref)} expected")
print("ok")
