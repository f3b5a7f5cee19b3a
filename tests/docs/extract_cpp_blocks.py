#!/usr/bin/env python3
"""Writes each ```cpp block of a Markdown file to OUT_DIR/<stem>_<n>.cpp, so that the
build compiles the code a guide shows. Prints the written paths, one per line.

Usage: extract_cpp_blocks.py GUIDE.md OUT_DIR
"""
import pathlib
import re
import sys


def main():
    guide, out_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    blocks = re.findall(r"^```cpp\n(.*?)^```", guide.read_text(encoding="utf-8"),
                        re.MULTILINE | re.DOTALL)
    for number, code in enumerate(blocks, 1):
        path = out_dir / f"{guide.stem.replace('-', '_')}_{number}.cpp"
        header = f"// Block {number} of {guide.name}, extracted by the build.\n"
        if not path.exists() or path.read_text(encoding="utf-8") != header + code:
            path.write_text(header + code, encoding="utf-8")
        print(path)


if __name__ == "__main__":
    main()
