"""The package's copyright file in Debian's machine-readable format (1.0), as the parser of
python3-debian reads it strictly: every Files paragraph has its copyright and a licence whose
text stands in a License paragraph, and that text is the one of LICENSE. Given the source
tree, each document in samples/ that carries a copyright notice of its own is covered by a
Files paragraph of its own (not the one for all files) whose comment quotes that notice, so
that the file and the documents agree.

Usage: check_copyright.py COPYRIGHT LICENSE [SOURCE]
"""
import pathlib
import re
import sys

from debian import copyright


def words(text):
    return " ".join(text.split())


# A notice as the documents write it: the rest of the line after "Copyright (C)".
NOTICE = re.compile(r"Copyright \(C\)[^\r\n]*")


def document_problems(parsed, source):
    problems = []
    documents = sorted((source / "samples").glob("*.DOC")) + sorted((source / "samples" / "manual").glob("*"))
    for document in documents:
        # The documents are in code page 437; the notices are ASCII.
        notices = {words(n) for n in NOTICE.findall(document.read_text(encoding="latin-1"))}
        if not notices:
            continue
        name = document.relative_to(source).as_posix()
        paragraph = parsed.find_files_paragraph(name)
        if paragraph is None or "*" in paragraph.files:
            problems.append(f"{name}: its notice is not told of by a Files paragraph of its own")
            continue
        comment = words(paragraph.comment or "")
        for notice in sorted(notices):
            if notice not in comment:
                problems.append(f"{name}: the Comment of Files {' '.join(paragraph.files)} does not quote \"{notice}\"")
    return problems


def problems_of(copyright_path, licence_path, source=None):
    with open(copyright_path, encoding="utf-8") as f:
        try:
            parsed = copyright.Copyright(f, strict=True)
        except (copyright.NotMachineReadableError, copyright.MachineReadableFormatError) as error:
            return [f"not in the machine-readable format: {error}"]
    texts = {p.license.synopsis: p.license.text for p in parsed.all_license_paragraphs()}
    files = list(parsed.all_files_paragraphs())
    problems = [] if files else ["no Files paragraph"]
    for paragraph in files:
        if not paragraph.copyright:
            problems.append(f"Files {' '.join(paragraph.files)}: no Copyright")
        if paragraph.license is None or paragraph.license.synopsis not in texts:
            problems.append(f"Files {' '.join(paragraph.files)}: no License paragraph for its licence")
    with open(licence_path, encoding="utf-8") as f:
        licence = words(f.read())
    for name, text in texts.items():
        if not text or words(text) not in licence:
            problems.append(f"License {name}: not the text of LICENSE")
    if source is not None:
        problems += document_problems(parsed, pathlib.Path(source))
    return problems


def main():
    problems = problems_of(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    for problem in problems:
        print("copyright:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
