#!/usr/bin/python3
"""Judges a crash archive: zipfile tests it, the entries are the report and then the minidump
of one stamp, the report's sections are in place, and the dump is an MDMP file whose streams
say whether it carries an exception. With --lldb, LLDB must load the dump and, with --frames,
show the given function names in its backtraces.

usage: check_crash_archive.py ARCHIVE|FOLDER|DUMP [--exception | --no-exception] [--lldb]
                              [--frames NAME,...] [--primary | --not-primary]
A FOLDER stands for the one QuilletCrashInfo*.zip inside it, which must be alone: no loose
.dmp or .log file may be left beside it. A DUMP (a .dmp file) is judged as the archive's
minidump would be."""
import glob, os, re, struct, subprocess, sys, tempfile, zipfile

def fail(msg):
    print("check_crash_archive: " + msg)
    sys.exit(1)

args = sys.argv[1:]
target = args.pop(0)
if os.path.isdir(target):
    zips = glob.glob(os.path.join(target, "QuilletCrashInfo*.zip"))
    if len(zips) != 1:
        fail("expected one archive in %s, found %s" % (target, zips))
    loose = [n for n in os.listdir(target) if re.match(r"(CrashDmp|ErrorInfo).*\.(dmp|log)$", n)
             and not n.endswith(("-Full.dmp", "-Data.dmp"))]
    if loose:
        fail("loose files left beside the archive: %s" % loose)
    target = zips[0]

if target.endswith(".dmp"):
    with open(target, "rb") as f:
        dump = f.read()
else:
    with zipfile.ZipFile(target) as z:
        bad = z.testzip()
        if bad is not None:
            fail("bad CRC in " + bad)
        names = z.namelist()
        if len(names) != 2:
            fail("entries: %s" % names)
        m1 = re.fullmatch(r"ErrorInfo(\d{4}(-\d{2}){5}-\d{2,3}-\d{2})(-Primary)?\.log", names[0])
        m2 = re.fullmatch(r"CrashDmp(\d{4}(-\d{2}){5}-\d{2,3}-\d{2})(-Primary)?\.dmp", names[1])
        if not m1 or not m2 or m1.group(1) != m2.group(1) or m1.group(3) != m2.group(3):
            fail("entry names: %s" % names)
        if z.getinfo(names[0]).flag_bits & 1:
            fail("the archive is encrypted")
        report = z.read(names[0])
        dump = z.read(names[1])

    if "--primary" in args and m1.group(3) is None:
        fail("no -Primary suffix: %s" % names)
    if "--not-primary" in args and m1.group(3) is not None:
        fail("unexpected -Primary suffix: %s" % names)

    for tag in (b"<ExceptionInfo>\r\n", b"</ExceptionInfo>\r\n\r\n", b"<ProductInfo>\r\n",
                b"<SystemInfo>\r\n", b" OS: ", b"<ProcessInfo>\r\n", b"</ProcessInfo>\r\n\r\n"):
        if tag not in report:
            fail("report lacks %r" % tag)
    if not report.startswith(b"<ExceptionInfo>\r\n") or len(report.split(b"\r\n")) != 29:
        fail("report layout:\n" + report.decode("latin-1"))

if len(dump) < 32 or dump[:4] != b"MDMP":
    fail("the dump is not an MDMP file")
count, directory = struct.unpack_from("<II", dump, 8)
streams = set()
for i in range(count):
    stype, size, rva = struct.unpack_from("<III", dump, directory + 12 * i)
    if rva + size > len(dump):
        fail("stream %d runs past the end of the dump (a cut-short file)" % stype)
    streams.add(stype)
if 3 not in streams:
    fail("no thread list stream")
if "--exception" in args and 6 not in streams:
    fail("no exception stream")
if "--no-exception" in args and 6 in streams:
    fail("an exception stream in a dump made without exception information")

if "--lldb" in args:
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "crash.dmp")
        with open(path, "wb") as f:
            f.write(dump)
        env = dict(os.environ, PYTHONPATH="/usr/lib/llvm-14/lib/python3.11/dist-packages")
        r = subprocess.run(["lldb", "--batch", "-o", "target create --core " + path,
                            "-o", "thread list", "-o", "bt all", "-o", "image list"],
                           capture_output=True, text=True, env=env, timeout=300)
        out = r.stdout + r.stderr
        if r.returncode != 0 or "was loaded" not in out:
            fail("lldb did not load the dump:\n" + out[-3000:])
        if "--frames" in args:
            for name in args[args.index("--frames") + 1].split(","):
                if name not in out:
                    fail("lldb's backtraces lack %s:\n%s" % (name, out[-4000:]))
print("crash archive ok: " + os.path.basename(target))
