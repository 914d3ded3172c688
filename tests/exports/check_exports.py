#!/usr/bin/env python3
"""Checks that the library exports its public API and nothing else.

usage: check_exports.py LIBRARY INCLUDE_DIR {elf|pe}

Every class or function marked TESSEL_API in the public headers must be exported, and every
exported symbol must belong to one of them (no standard-library instantiations, no internals).
"""
import re
import subprocess
import sys
from pathlib import Path

lib, include_dir, kind = sys.argv[1], Path(sys.argv[2]), sys.argv[3]

# Names the headers mark for export: classes/structs and plain functions.
classes, functions, data = set(), set(), set()
for header in include_dir.glob("*.h"):
    text = header.read_text(encoding="utf-8")
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
    for m in re.finditer(r"\b(?:class|struct)\s+TESSEL_API\s+(\w+)", text):
        classes.add(m.group(1))
    for m in re.finditer(r"TESSEL_API\s+(?:extern\s+)?[\w:<>\*&\s]+?\b(\w+)\s*\(", text):
        functions.add(m.group(1))
    for m in re.finditer(r"TESSEL_API\s+(?:extern\s+)?[\w:<>\*&\s]+?\b(\w+)\s*;", text):
        data.add(m.group(1))
    # The COM runtime subset is the library's own on POSIX only; on Windows it is the system's.
    if kind == "elf":
        for m in re.finditer(r"TESSEL_COM_API\s+[\w:<>\*&\s]+?\b(\w+)\s*\(", text):
            functions.add(m.group(1))

if kind == "elf":
    out = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True,
                         check=True).stdout
    mangled = [line.split()[-1] for line in out.splitlines() if line.strip()]
    nm_tool = "c++filt"
else:
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", lib], capture_output=True,
                         text=True, check=True).stdout
    section = out.split("[Ordinal/Name Pointer] Table", 1)
    mangled = []
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            mangled.append(m.group(1))
    nm_tool = "x86_64-w64-mingw32-c++filt"

demangled = subprocess.run([nm_tool], input="\n".join(mangled), capture_output=True, text=True,
                           check=True).stdout.splitlines()

ignored = {"_init", "_fini", "__bss_start", "_edata", "_end"}
owners = classes | functions | data
problems = []
found = set()
for raw, name in zip(mangled, demangled):
    if raw in ignored:
        continue
    core = re.sub(r"^(vtable|typeinfo|typeinfo name|VTT|construction vtable) for ", "", name)
    head = re.split(r"[(<]", core, 1)[0].strip()
    # Owner: the first qualified component (a class or namespace) or the function name.
    first = head.split("::")[0].split()[-1] if head else head
    owner = None
    if first in owners:
        owner = first
    elif first in ("YExcel", "ExcelFormat") and len(head.split("::")) > 1:
        owner = head.split("::")[1].split()[-1]
    if owner is None or owner not in owners:
        problems.append(f"exported but not public API: {name}")
    else:
        found.add(owner)

for name in sorted(owners - found):
    problems.append(f"marked TESSEL_API but not exported: {name}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(mangled)} exported symbols, all from {len(found)} public names")
