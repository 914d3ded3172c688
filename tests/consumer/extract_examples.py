"""Writes the README's C++ examples into a folder, one file each, with what each says it prints.

An example is a ```cpp block right after a line "<!-- example: NAME -->"; its last line may be
"// Prints: TEXT", the start of its expected standard output (\\n for line breaks).
"""
import pathlib
import re
import sys

readme, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
found = re.findall(r"<!-- example: ([a-z0-9_]+) -->\n```cpp\n(.*?)```", readme.read_text(encoding="utf-8"), re.S)
markers = readme.read_text(encoding="utf-8").count("<!-- example:")
if not found or len(found) != markers:
    sys.exit(f"{readme}: {markers} example markers, {len(found)} examples read")
for name, code in found:
    (out / (name + ".cpp")).write_text(code, encoding="utf-8")
    prints = re.findall(r"^// Prints: (.*)$", code, re.M)
    (out / (name + ".expected")).write_text(prints[-1].replace("\\n", "\n") if prints else "", encoding="utf-8")
print(";".join(name for name, _ in found))
