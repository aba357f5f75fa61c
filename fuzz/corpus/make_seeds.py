#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

    python3 fuzz/corpus/make_seeds.py PATH/TO/ztpack

Each seed starts with the set-up bytes that its target's comment describes, so that every
mode of the target has an input to start from. ztpack packs the sample documents for the
decoder's seeds.
"""
import pathlib
import random
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SAMPLES = ROOT / "samples"


def write(target, name, data):
    folder = HERE / target
    folder.mkdir(exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def pack(ztpack, text):
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "in"
        dst = pathlib.Path(tmp) / "out"
        src.write_bytes(text)
        subprocess.run([ztpack, str(src), str(dst)], check=True)
        return dst.read_bytes()


def viewer_seeds(rng):
    text = (b"First line\r\n\tTabbed line with more words than fit\r\n\r\n"
            b"\x0cA page later\nbare line feeds\n" + bytes(range(128, 160)) + b"\n" +
            b"x" * 120 + b"\nlast line without end")
    every_key = bytes(range(0, 11)) + bytes([200, 201, 202, 203, 230, 240, 255])
    # Resizes of the screen, to each height, between moves.
    resizes = bytes([184, 8, 189, 10, 186, 1, 187, 2, 185, 9, 188])
    # Screens 0-6: VGA 25, 43, 50 rows, EGA 25, 43, CGA, MDA.
    for screen in range(7):
        keys = every_key + bytes(rng.randrange(0, 200) for _ in range(20))
        write("viewer_fuzz", f"screen{screen}", [screen, 0, len(keys)] + list(keys) + list(text))
        if screen < 5:
            write("viewer_fuzz", f"resizes{screen}", [screen, 0, len(resizes)] + list(resizes) + list(text))
    # Sizes at the window's block edges, with End from the length and by paging.
    for size_choice in (128, 131, 133, 136, 148, 165):
        for setup in (0, 0x08):
            keys = bytes([8, 8, 9, 9, 10, 1, 2, 8, 0, 10, 10, 8, 1, 1, 2, 2])
            write("viewer_fuzz", f"edge{size_choice}-{setup}",
                  [setup, size_choice, len(keys)] + list(keys) + list(text))
    # Hostile files: every kind of event between the keys.
    for kind in range(1, 8):
        script = []
        for i in range(12):
            key = [8, 10, 1, 2, 0, 9][i % 6]
            event = (kind << 4) | rng.randrange(16) if i % 3 == 1 else 0
            script += [key, event]
        for size_choice in (0, 135):
            write("viewer_fuzz", f"hostile{kind}-{size_choice}",
                  [0x10 | (kind % 7), size_choice, len(script) // 2] + script + list(text))


def lzss_seeds(ztpack, rng):
    readme = (SAMPLES / "README.DOC").read_bytes()
    go = (SAMPLES / "GO.DOC").read_bytes()
    manual = (SAMPLES / "manual" / "zt-manual.txt").read_bytes()
    packed_readme = pack(ztpack, readme)
    packed_go = pack(ztpack, go)
    packed_manual_start = pack(ztpack, manual[:6000])
    both = packed_go + packed_readme
    split = len(packed_go) * 255 // len(both)
    # Two file decodings; a file then the printer; the printer twice.
    write("lzss_fuzz", "file-file", [split, 0x00, 0, 0] + list(both))
    write("lzss_fuzz", "file-printer", [split, 0x02, 0, 0] + list(both))
    write("lzss_fuzz", "printer-printer", [split, 0x03, 0, 0] + list(both))
    write("lzss_fuzz", "manual-start", [255, 0x00, 0, 0] + list(packed_manual_start))
    # Reads that fail part-way, writes that fail.
    write("lzss_fuzz", "failing-reads", [split, 0x06, 0, 100] + list(both))
    write("lzss_fuzz", "failing-writes", [split, 0x08, 0, 0] + list(both))
    # Repeated past the 256 KB output block and the 64 KB read block.
    runs = bytes([0x00] + [0xEE, 0xFF] * 8)
    write("lzss_fuzz", "long-output", [128, 0xF0, 0, 0] + list(runs * 4))
    write("lzss_fuzz", "long-input", [200, 0xE0, 0, 0] + list(packed_go))
    write("lzss_fuzz", "repeated", [100, 0x52, 0, 0] + list(packed_go))
    # The printer's faults, each kind after some bytes; and one not ready at first.
    # Kinds: 0 paper out, retried; 1 paper out, abandoned; 2 timed out, retried; 3 timed out,
    # resent; 4 I/O error, retried; 5 I/O error, abandoned; 6 Esc, then go on; 7 Esc, Esc.
    for name, kinds in (("printer-faults", (0, 2, 3, 4, 6, 7)), ("printer-paper-out", (0, 1)),
                        ("printer-io-error", (4, 5))):
        events = []
        for kind in kinds:
            events += [rng.randrange(20, 120), kind]
        write("lzss_fuzz", name, [255, 0x01, len(events) // 2, 0] + events + list(packed_readme))
    write("lzss_fuzz", "printer-not-ready", [255, 0x01, 0x40, 0] + list(packed_go))
    write("lzss_fuzz", "printer-abandoned", [255, 0x01, 0x80, 0] + list(packed_go))
    write("lzss_fuzz", "ctrl-z", [255, 0x01, 0, 0] + list(pack(ztpack, b"before\x1aafter")))


def ztpack_seeds(rng):
    readme = (SAMPLES / "README.DOC").read_bytes()
    manual = (SAMPLES / "manual" / "zt-manual.txt").read_bytes()
    write("ztpack_fuzz", "readme", [0, 0] + list(readme[:3000]))
    write("ztpack_fuzz", "spaces", [0, 0] + list(b" " * 40 + b"x" + b" " * 40))
    # Past the window: plain copies, shifted copies, and a stretch of the manual.
    write("ztpack_fuzz", "copies", [128 + 10, 0] + list(readme[:700]))
    write("ztpack_fuzz", "shifted-copies", [128 + 40, 1] + list(readme[:500]))
    write("ztpack_fuzz", "noise", [128 + 5, 97] + [rng.randrange(256) for _ in range(300)])
    write("ztpack_fuzz", "manual", [0, 0] + list(manual[:4000]))


def key_decoder_seeds():
    sequences = [b"\x1b[A", b"\x1bOA", b"\x1b[1~", b"\x1b[4~", b"\x1b[H", b"\x1bOH", b"\x1b[5~",
                 b"\x1b[6~", b"\x1bOP", b"\x1b[24~", b"\x1b", b"\x1b\x1b", b"\x03", b"a",
                 "é".encode(), "€".encode(), b"\xc3", b"\x1b[Q!", b"\x08",
                 # Keys with modifiers: xterm's forms, Alt as an Esc before a key or a letter.
                 b"\x1b[1;5D", b"\x1b[6;3~", b"\x1b[1;2P", b"\x1bO5A", b"\x1bx", b"\x1b[",
                 b"\x1b\x1b[B",
                 # The keypad in application mode, rxvt's Shift and Ctrl forms, a cursor report.
                 b"\x1bOq", b"\x1bOM", b"\x1b[a", b"\x1b[7$", b"\x1bOd", b"\x1b[5^",
                 b"\x1b[12;40R"]
    for config in (0, 1, 2, 7, 9, 14):
        data = [config]
        for i, sequence in enumerate(sequences):
            for j, byte in enumerate(sequence):
                step = 0 if j + 1 < len(sequence) else (i * 37) % 256
                data += [byte, step]
        write("key_decoder_fuzz", f"sequences{config}", data)


def piped_text_seeds():
    # The first byte picks the locale: even UTF-8, odd a single-byte table.
    texts = ["é€ä╔".encode(), b"\xc3x\xe2\x95\x00\xc3\x82\x03", b"YN\r\n"]
    for i, text in enumerate(texts):
        write("piped_text_fuzz", f"utf8-{i}", bytes([0]) + text)
        write("piped_text_fuzz", f"single-{i}", bytes([1]) + bytes(range(0x80, 0x90)) + text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(7)
    viewer_seeds(rng)
    lzss_seeds(sys.argv[1], rng)
    ztpack_seeds(rng)
    key_decoder_seeds()
    piped_text_seeds()


if __name__ == "__main__":
    main()
