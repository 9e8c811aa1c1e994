#!/usr/bin/env python3
"""The Office extraction rules written plainly in Python, as an oracle for
the tests: zipfile, re and html.unescape, one file at a time.

    python3 office_oracle.py FILE...   ->  one JSON object per line:
    {"path": FILE, "ok": true, "text": "..."} or {"path": FILE, "ok": false}
"""
import html
import json
import re
import sys
import zipfile

DOT = re.DOTALL
T_ELEMENT = re.compile(r"<t(?:[ \t\r\n][^>]*)?(?<!/)>(.*?)</t>", DOT)


def read(z, name):
    return z.read(name).decode("utf-8", errors="replace")


def docx(path):
    with zipfile.ZipFile(path) as z:
        xml = read(z, "word/document.xml")
    xml = xml.replace("</w:p>", "\n")
    return html.unescape(re.sub(r"<[^>]+>", "", xml))


def pptx(path):
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n)]
        names.sort(key=lambda n: int(re.search(r"\d+", n).group()))
        blocks = []
        for i, name in enumerate(names, 1):
            texts = [html.unescape(t) for t in re.findall(r"<a:t>(.*?)</a:t>", read(z, name), DOT)]
            blocks.append("--- שקופית %d ---\n" % i + "\n".join(texts))
    return "\n\n".join(blocks)


def xlsx(path):
    pieces = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if "xl/sharedStrings.xml" in names:
            strings = [html.unescape(t) for t in T_ELEMENT.findall(read(z, "xl/sharedStrings.xml"))]
            if strings:
                pieces.append("טקסטים בקובץ:\n" + "\n".join(strings))
        for name in sorted(n for n in names if re.match(r"xl/worksheets/sheet\d+\.xml$", n)):
            xml = read(z, name)
            parts = []
            texts = [html.unescape(t) for t in T_ELEMENT.findall(xml)]
            if texts:
                parts.append("\n".join(texts))
            values = re.findall(r"<v>([^<]{1,40})</v>", xml)
            if values:
                parts.append("ערכים: " + ", ".join(values[:400]))
            if parts:
                pieces.append("--- " + name.split("/")[-1] + " ---\n" + "\n".join(parts))
    return "\n\n".join(pieces)


def main():
    for path in sys.argv[1:]:
        kind = path.rsplit(".", 1)[-1].lower()
        try:
            text = {"docx": docx, "pptx": pptx, "xlsx": xlsx}[kind](path)
            row = {"path": path, "ok": True, "text": text}
        except Exception as e:  # any failure of the rules is "no result"
            row = {"path": path, "ok": False, "error": repr(e)}
        print(json.dumps(row, ensure_ascii=True))


if __name__ == "__main__":
    main()
