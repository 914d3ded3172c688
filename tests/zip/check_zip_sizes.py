# Python's zipfile as a judge of archives too large to compare byte for byte: the names and
# sizes of the entries, in order, then testzip() (every CRC).
#   check_zip_sizes.py ARCHIVE PASSWORD NAME=SIZE...   (PASSWORD empty for none)
import sys
import zipfile

path, password = sys.argv[1], sys.argv[2]
want = [(a.rpartition("=")[0], int(a.rpartition("=")[2])) for a in sys.argv[3:]]
with zipfile.ZipFile(path) as z:
    if password:
        z.setpassword(password.encode())
    got = [(i.filename, i.file_size) for i in z.infolist()]
    if got != want:
        sys.exit(f"entries {got} != expected {want}")
    bad = z.testzip()
    if bad is not None:
        sys.exit(f"testzip: bad entry {bad}")
print("ok")
