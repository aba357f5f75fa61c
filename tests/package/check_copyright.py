"""The package's copyright file in Debian's machine-readable format (1.0), as the parser of
python3-debian reads it strictly: every Files paragraph has its copyright and a licence whose
text stands in a License paragraph, and that text is the one of LICENSE.

Usage: check_copyright.py COPYRIGHT LICENSE
"""
import sys

from debian import copyright


def words(text):
    return " ".join(text.split())


def problems_of(copyright_path, licence_path):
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
    return problems


def main():
    problems = problems_of(sys.argv[1], sys.argv[2])
    for problem in problems:
        print("copyright:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
