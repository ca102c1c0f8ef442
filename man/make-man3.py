#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the library's manual pages: one man3 page per flat function and the
overview libkelvane-master(7).

    make-man3.py SOURCE_DIR OUT_DIR VERSION

The texts come from man/flat-functions.txt; the prototypes from the flat
header itself and the result codes (values, names, texts) from
kelvane/util/MbusResult.h and .cpp, so a page never shows a signature or a
code the library does not have. The pages are dated by the newest release in
CHANGELOG.md and written compressed (gzip, no time stamp). A flat function without an entry, an entry
without a function, or a code name the sources do not know is an error.
"""

import gzip
import re
import sys
from pathlib import Path

FLAT_HEADER = "kelvane/flat/MbusMasterFlat.h"
RESULT_HEADER = "kelvane/util/MbusResult.h"
RESULT_SOURCE = "kelvane/util/MbusResult.cpp"
PAGE_SOURCE = "man/flat-functions.txt"
INCLUDE_LINE = "#include <kelvane/flat/MbusMasterFlat.h>"


def fail(message):
    sys.exit(f"make-man3.py: {message}")


def read_prototypes(path):
    """Flat function name -> prototype as C, in header order."""
    text = re.sub(r"/\*.*?\*/", " ", path.read_text(), flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"#[^\n]*", " ", text)
    prototypes = {}
    for match in re.finditer(r"([A-Za-z_][\w\s\*]*?)\b(mbusMaster\w+)\s*\(([^)]*)\)[^;{]*;", text):
        # Export and noexcept marks are all-capital macros: not part of the C signature.
        words = [w for w in match.group(1).split() if not re.fullmatch(r"[A-Z][A-Z0-9_]+", w)]
        result_type = " ".join(words).replace(" *", "*")
        params = ", ".join(" ".join(p.split()) for p in match.group(3).split(","))
        prototypes[match.group(2)] = f"{result_type} {match.group(2)}({params});"
    if not prototypes:
        fail(f"no mbusMaster function found in {path}")
    return prototypes


def read_result_codes(source_dir):
    """(value, name, text, meaning) of every result code, by value."""
    header = (source_dir / RESULT_HEADER).read_text()
    enum = re.search(r"enum\s+MbusResultCode\b[^{]*\{(.*?)\};", header, re.S)
    if not enum:
        fail(f"no enum MbusResultCode in {RESULT_HEADER}")
    codes = {}
    body = re.sub(r"^\s*(//[^<][^\n]*|#[^\n]*)$", "", enum.group(1), flags=re.M)
    for name, value, meaning in re.findall(r"\b(\w+)\s*=\s*([^,\n/]+?)\s*,?\s*(?:///<\s*([^\n]*))?$", body, re.M):
        if not value.isdigit():
            fail(f"cannot read the value of {name} ({value}) in {RESULT_HEADER}: teach read_result_codes the new form")
        codes[name] = (int(value), meaning.strip())
    source = (source_dir / RESULT_SOURCE).read_text()
    # A long text is written as adjacent literals, which the compiler joins.
    texts = {
        name: "".join(re.findall(r"\"([^\"]*)\"", literals))
        for name, literals in re.findall(r"\{\s*(\w+)\s*,\s*((?:\"[^\"]*\"\s*)+)\}", source)
    }
    success = re.search(r"==\s*Success\s*\)\s*return\s*\"([^\"]*)\"", source)
    unknown = re.findall(r"return\s*\"([^\"]*)\"\s*;\s*\}\s*$", source)
    if not success or not unknown or "Success" not in codes:
        fail(f"cannot read the texts of Success and of unknown codes from {RESULT_SOURCE}")
    texts["Success"] = success.group(1)
    rows = []
    for name, (value, meaning) in codes.items():
        rows.append((value, name, texts.get(name, unknown[0]), meaning))
    return sorted(rows), unknown[0]


def read_pages(path):
    """Entries of the page source: a list of dicts with kind, name and fields.
    Lines starting with '#' are comments, except within a @code field."""
    entries = []
    current = None
    field = None
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if line.startswith("#") and field != "code":
            continue
        head = re.match(r"^@(\w+)\s*(.*)$", line)
        if head and head.group(1) in ("group", "function", "program"):
            current = {"kind": head.group(1), "name": head.group(2).strip(), "line": number}
            entries.append(current)
            field = None
        elif head:
            if current is None:
                fail(f"{path.name}:{number}: @{head.group(1)} outside an entry")
            field = head.group(1)
            current[field] = [head.group(2)] if head.group(2).strip() else []
        elif current is not None and field is not None:
            current[field].append(line)
        elif line.strip():
            fail(f"{path.name}:{number}: text outside a field")
    for entry in entries:
        for key, value in entry.items():
            if isinstance(value, list):
                entry[key] = "\n".join(value).strip("\n")
    return entries


class Roff:
    """Turns the source's light markup into man(7) requests."""

    def __init__(self, codes):
        self.codes = {name: value for value, name, _, _ in codes}

    @staticmethod
    def escape(text):
        text = text.replace("\\", "\\e").replace("-", "\\-")
        return text.replace("'", "\\(aq").replace('"', '\\(dq').replace("`", "\\(ga")

    def inline(self, text):
        def code(match):
            name = match.group(1)
            if name not in self.codes:
                fail(f"unknown result code name {{{name}}}")
            return f"\\fB{name}\\fP ({self.codes[name]})"

        # `literal` parts are bold and taken as they are.
        parts = text.split("`")
        text = "".join(self.escape(p) if i % 2 == 0 else "\x00" + self.escape(p) + "\x01"
                       for i, p in enumerate(parts))
        text = re.sub(r"\{(\w+)\}", code, text)
        text = re.sub(r"\b(mbusMaster\w+)\(\)", r"\\fB\1\\fP()", text)
        text = re.sub(r"\b(libkelvane\\-master)\(7\)", r"\\fB\1\\fP(7)", text)
        text = re.sub(r"\*(\w+)\*", r"\\fI\1\\fP", text)
        return text.replace("\x00", "\\fB").replace("\x01", "\\fP")

    def paragraphs(self, text):
        """Blank lines separate paragraphs; lines starting with '- ' are list items."""
        out = []
        for block in re.split(r"\n\s*\n", text.strip()):
            lines = [l.strip() for l in block.splitlines()]
            if lines[0].startswith("- "):
                item = []
                for l in lines + ["- "]:
                    if l.startswith("- ") and item:
                        out += [".IP \\(bu 2", self.inline(" ".join(item))]
                        item = []
                    item.append(l[2:] if l.startswith("- ") else l)
            else:
                out += [".PP", self.inline(" ".join(lines))]
        return out

    def code(self, text):
        out = [".PP", ".in +4n", ".EX"]
        for line in text.strip("\n").splitlines():
            line = self.escape(line)
            out.append("\\&" + line if line.startswith((".", "\\(aq")) else line)
        return out + [".EE", ".in"]


def header(name, section, version, date):
    # No centre title: the longest function names fill an 80-column header line.
    return [
        f".\\\" SPDX-License-Identifier: MIT",
        f".\\\" Generated by man/make-man3.py from man/flat-functions.txt; edit that.",
        f'.TH {name} {section} {date} "kelvane {version}" ""',
        # Names of functions and options are not to be hyphenated.
        ".nh",
        ".ad l",
    ]


def function_page(entry, group, prototype, examples, roff, version, date):
    name = entry["name"]
    lines = header(name, "3", version, date)
    lines += [".SH NAME", f"{name} \\- {roff.escape(entry['summary'])}"]
    lines += [".SH SYNOPSIS", ".nf", f"\\fB{roff.escape(INCLUDE_LINE)}\\fP", ".PP"]
    lines += [f"\\fB{roff.escape(prototype)}\\fP", ".fi", ".PP"]
    lines += ["Compile and link with \\fI$(pkg\\-config \\-\\-cflags \\-\\-libs kelvane)\\fP",
              "(\\fB\\-lkelvane\\-master\\fP)."]
    lines += [".SH DESCRIPTION"] + roff.paragraphs(entry["description"])
    if group.get("description"):
        lines += roff.paragraphs(group["description"])
    returns = entry.get("return") or group.get("return")
    if not returns:
        fail(f"{name}: no @return in the entry or its group")
    lines += [".SH RETURN VALUE"] + roff.paragraphs(returns)
    if entry.get("example"):
        example = examples.get(entry["example"])
        if example is None:
            fail(f"{name}: no @program {entry['example']}")
        lines += [".SH EXAMPLE"] + roff.paragraphs(example["description"]) + roff.code(example["code"])
    see = entry.get("see", "").split() + group.get("see", "").split()
    see = [s for s in dict.fromkeys(see) if s != name]
    refs = [f"\\fB{s}\\fP(3)" for s in see] + ["\\fBlibkelvane\\-master\\fP(7)"]
    lines += [".SH SEE ALSO", ",\n".join(refs)]
    return "\n".join(lines) + "\n"


def overview_page(entry, codes, unknown, names, examples, roff, version, date):
    lines = header("libkelvane-master", "7", version, date)
    lines += [".SH NAME", f"libkelvane-master \\- {roff.escape(entry['summary'])}"]
    lines += [".SH SYNOPSIS", ".nf", f"\\fB{roff.escape(INCLUDE_LINE)}\\fP", ".fi", ".PP"]
    lines += ["Compile and link with \\fI$(pkg\\-config \\-\\-cflags \\-\\-libs kelvane)\\fP",
              "(\\fB\\-lkelvane\\-master\\fP)."]
    lines += [".SH DESCRIPTION"] + roff.paragraphs(entry["description"])
    lines += [".SH RESULT CODES"] + roff.paragraphs(entry["codes"])
    for value, name, text, meaning in codes:
        lines += [".TP", f"\\fB{value}\\fP  {name}", f"\\(lq{roff.escape(text)}\\(rq."]
        lines += [roff.inline(meaning)] if meaning else []
    lines += [".PP", f"Any other value gives \\(lq{roff.escape(unknown)}\\(rq."]
    lines += [".SH FUNCTIONS"] + roff.paragraphs(entry["functions"])
    for name, summary in names:
        lines += [".TP", f"\\fB{name}\\fP(3)", roff.escape(summary) + "."]
    example = examples[entry["example"]]
    lines += [".SH EXAMPLE"] + roff.paragraphs(example["description"]) + roff.code(example["code"])
    lines += [".SH SEE ALSO", "\\fBkelvane\\fP(1), \\fBpkg\\-config\\fP(1)"]
    return "\n".join(lines) + "\n"


def release_date(path):
    match = re.search(r"^## \S+ - (\d{4}-\d{2}-\d{2})$", path.read_text(), re.M)
    if not match:
        fail(f"no release heading (## VERSION - YYYY-MM-DD) in {path}")
    return match.group(1)


def write_page(path, text):
    with open(path, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as out:
        out.write(text.encode())


def main():
    if len(sys.argv) != 4:
        fail("usage: make-man3.py SOURCE_DIR OUT_DIR VERSION")
    source_dir, out_dir, version = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    date = release_date(source_dir / "CHANGELOG.md")
    prototypes = read_prototypes(source_dir / FLAT_HEADER)
    codes, unknown = read_result_codes(source_dir)
    roff = Roff(codes)
    entries = read_pages(source_dir / PAGE_SOURCE)
    examples = {e["name"]: e for e in entries if e["kind"] == "program"}
    functions = [e for e in entries if e["kind"] == "function"]
    overview = [e for e in entries if e["kind"] == "group" and e["name"] == "overview"]
    if len(overview) != 1:
        fail("one @group overview expected")

    missing = [n for n in prototypes if n not in {f["name"] for f in functions}]
    unknown_entries = [f["name"] for f in functions if f["name"] not in prototypes]
    if missing:
        fail(f"flat functions without an entry in {PAGE_SOURCE}: {' '.join(missing)}")
    if unknown_entries:
        fail(f"entries in {PAGE_SOURCE} for no function of {FLAT_HEADER}: {' '.join(unknown_entries)}")

    out_dir.mkdir(parents=True, exist_ok=True)
    for old in out_dir.glob("*.gz"):
        old.unlink()
    group = {}
    seen = set()
    for entry in entries:
        if entry["kind"] == "group":
            group = entry
            continue
        if entry["kind"] != "function":
            continue
        for field in ("summary", "description"):
            if not entry.get(field):
                fail(f"{entry['name']}: no @{field}")
        if entry["summary"] in seen:
            fail(f"{entry['name']}: the same @summary as another page")
        seen.add(entry["summary"])
        page = function_page(entry, group, prototypes[entry["name"]], examples, roff, version, date)
        write_page(out_dir / f"{entry['name']}.3.gz", page)
    names = [(f["name"], f["summary"]) for f in functions]
    page = overview_page(overview[0], codes, unknown, names, examples, roff, version, date)
    write_page(out_dir / "libkelvane-master.7.gz", page)


if __name__ == "__main__":
    main()
