#!/usr/bin/env python3
"""What talmero-data show, check and export write, byte for byte, against the
kept output in tools/reference/: on the demo set and on small generated sets
with odd and damaged records (texts with code page 437 symbols and the
characters of CSV, JSON and journal syntax, amounts of four decimals, broken
index files, links and dates, a file cut short). A change of any command's
output shows here as a difference; when the change is meant, run with
--update and review the difference of tools/reference."""

import argparse
import difflib
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference")


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return bytearray(f.read())


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(bytes(data))


def last_record(data):
    return struct.unpack_from("<h", data, 0)[0]


def record_offset(record, length=54):
    return (record - 1) * length


# Changes made to a generated set, each giving a set of its own.
def odd_texts(d):
    accs = read(d, "accs.dta")
    texts = [b'caf\x82 \x9c12; x:y [z] |p', b'"quoted", comma\r\nnl', b'\x00\x01\x1b[31m\x7f\xff\xfe\xb0\xdb',
             b'*starts star', b'!bang (x)', b'(paren', b'back\\slash\ttab', bytes(range(128, 158))]
    for i, text in enumerate(texts):
        at = record_offset(3 + i * 3) + 6
        accs[at:at + 30] = text[:30].ljust(30, b' ')
    for i, units in enumerate([12345, -1, 4611686018427387903, -98765432101234, 5]):
        struct.pack_into("<q", accs, record_offset(30 + i) + 36, units)
    write(d, "accs.dta", accs)
    heads = read(d, "HEADS.dat")
    heads[0:20] = b'Caf\x82 acc: ;x  [\xff]'.ljust(20, b' ')
    heads[20:40] = heads[0:20]
    heads[15 * 20:16 * 20] = b'\x00' * 20
    write(d, "HEADS.dat", heads)


def broken_indexes(d):
    os.remove(os.path.join(d, "bank3.IND"))
    write(d, "foo.ind", b'\x01\x00  ')
    write(d, "Typ9.IND", b'\x05')
    bank = read(d, "bank1.IND")
    struct.pack_into("<h", bank, 10, 9999)
    bank[24:30] = b'311299'
    bank[30:40], bank[40:50] = bank[40:50], bank[30:40]
    write(d, "bank1.IND", bank)
    typ = read(d, "Typ7.IND")
    struct.pack_into("<h", typ, 0, last_record(typ) + 3)
    write(d, "Typ7.IND", typ)
    typ = read(d, "Typ8.IND")
    write(d, "Typ8.IND", typ + typ[10:20] + b'\x01\x02\x03')
    bank = read(d, "bank4.IND")
    struct.pack_into("<h", bank, 20, struct.unpack_from("<h", bank, 10)[0])
    write(d, "bank4.IND", bank)


def broken_records(d):
    accs = read(d, "accs.dta")
    for i, date in enumerate([b'310490', b'290291', b'ab0190', b'010199', b'320190', b'      ', b'290200']):
        at = record_offset(4 + i * 2)
        accs[at:at + 6] = date
    struct.pack_into("<h", accs, record_offset(20) + 50, -2)
    struct.pack_into("<h", accs, record_offset(21) + 50, 9000)
    struct.pack_into("<h", accs, record_offset(22) + 46, 15)
    struct.pack_into("<h", accs, record_offset(23) + 48, 31)
    struct.pack_into("<q", accs, record_offset(24) + 36, 0)
    struct.pack_into("<h", accs, 0, last_record(accs) - 3)
    write(d, "accs.dta", accs[:len(accs) - 20])
    cheques = read(d, "chqnos.dta")
    if len(cheques) >= 20:
        struct.pack_into("<h", cheques, 16, 5000)
    write(d, "chqnos.dta", cheques + b'\x01\x02\x03')
    bals = read(d, "bals.dta")
    write(d, "bals.dta", bals[:104])
    os.remove(os.path.join(d, "anals.dta"))


def extremes(d):
    """The edges of every field: the largest amounts and the smallest, amounts
    of one to four decimals, texts of nothing but blanks, zero bytes, quotes
    or backslashes, every control and non-ASCII code, fields out of range,
    and linked pairs whose second half differs in date or text."""
    accs = read(d, "accs.dta")
    texts = [b'', b'\x00' * 30, b'"' * 30, b'\\' * 30, b',;:[]|' * 5, bytes(range(1, 31)), bytes(range(226, 256)),
             b'   lead blanks', b'\x00\x00zero lead', b'trail zeros\x00\x00\x00', b'a\x00b  inside zero',
             b'\x7f\xff\xa0 end\xff', b'*', b'comma, "and" quote\\']
    for i, text in enumerate(texts):
        at = record_offset(2 + i) + 6
        accs[at:at + 30] = text[:30].ljust(30, b' ')
    amounts = [-2 ** 63, 2 ** 63 - 1, -1, 1, 10, 100, 10000, -10000, 99999999, -2 ** 63 + 1, 2 ** 62, 0]
    for i, units in enumerate(amounts):
        struct.pack_into("<q", accs, record_offset(20 + i) + 36, units)
    for i, date in enumerate([b'\x00' * 6, b'      ', b'290200', b'290201', b'311299', b'010100', b'0\x000199']):
        at = record_offset(34 + i)
        accs[at:at + 6] = date
    for record, offset, value in [(42, 46, -32768), (43, 46, 32767), (44, 46, 0), (45, 48, -1), (46, 48, 32767),
                                  (47, 50, -32768), (48, 50, 32767), (49, 50, 49)]:
        struct.pack_into("<h", accs, record_offset(record) + offset, value)
    # The linked pairs of the set (records 11/12, 21/22, ...): one second half
    # on another date, one with another text, one with both.
    accs[record_offset(12):record_offset(12) + 6] = b'020599'
    accs[record_offset(32) + 6:record_offset(32) + 36] = b'  Other half; [x]'.ljust(30, b' ')
    accs[record_offset(52):record_offset(52) + 6] = b'150599'
    accs[record_offset(52) + 6:record_offset(52) + 36] = b'Entry 51 too'.ljust(30, b' ')
    write(d, "accs.dta", accs)
    heads = read(d, "HEADS.dat")
    heads[20:40] = b'"Quoted", name\\'.ljust(20, b' ')
    heads[40:60] = b'\x01\x1f\x7f\xff'.ljust(20, b'\x00')
    heads[15 * 20:16 * 20] = b' ' * 20
    write(d, "HEADS.dat", heads)
    bals = read(d, "bals.dta")
    for record, units in [(1, -2 ** 63), (2, 2 ** 63 - 1), (15, 5), (45, -123456789)]:
        struct.pack_into("<q", bals, (record - 1) * 10, units)
    write(d, "bals.dta", bals)


RUNS = [
    ("show", ["show", "{d}"]),
    ("check", ["check", "{d}"]),
    ("check.json", ["check", "{d}", "--format=json"]),
    ("export.csv", ["export", "{d}", "--format=csv"]),
    ("export.json", ["export", "{d}", "--format=json"]),
    ("export.ledger", ["export", "{d}", "--format=ledger"]),
    ("export.gbp.ledger", ["export", "{d}", "--format=ledger", "--commodity=GBP"]),
]


def outputs(binary, sample_tool, work):
    sets = {}
    demo = os.path.join(work, "demo")
    subprocess.run([binary, "demo", demo], check=True, stdout=subprocess.DEVNULL)
    sets["demo"] = demo
    for name, count, change in [("generated", 60, None), ("odd-texts", 60, odd_texts),
                                ("broken-indexes", 60, broken_indexes), ("broken-records", 60, broken_records),
                                ("extremes", 60, extremes), ("empty", 0, None), ("largest", 32766, None)]:
        d = os.path.join(work, name)
        os.makedirs(d)
        subprocess.run([sample_tool, d, str(count), "5"], check=True)
        if change:
            change(d)
        sets[name] = d
    for set_name, d in sets.items():
        for run_name, words in RUNS:
            if run_name == "export.gbp.ledger" and set_name != "odd-texts":
                continue  # the commodity set apart from the number: once is enough
            done = subprocess.run([binary] + [w.format(d=d) for w in words], capture_output=True)
            stdout = done.stdout.replace(d.encode(), b"DIR")
            if set_name == "largest":
                # Megabytes of output: kept as its length and digest, the
                # wide columns and the five-digit record numbers compared whole.
                stdout = b"%d bytes, sha256 %s\n" % (len(stdout), hashlib.sha256(stdout).hexdigest().encode())
            text = stdout + b"\n-- stderr --\n" + \
                done.stderr.replace(d.encode(), b"DIR") + b"-- status %d --\n" % done.returncode
            yield f"{set_name}.{run_name}.txt", text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sample-tool", required=True)
    parser.add_argument("--update", action="store_true", help="write the outputs as the new reference")
    args = parser.parse_args()
    binary = os.path.join(args.bin, "talmero-data")
    work = tempfile.mkdtemp(prefix="talmero-reference-")
    failed = []
    try:
        seen = set()
        for name, text in outputs(binary, args.sample_tool, work):
            seen.add(name)
            path = os.path.join(REFERENCE, name)
            if args.update:
                with open(path, "wb") as f:
                    f.write(text)
                continue
            kept = open(path, "rb").read() if os.path.exists(path) else None
            if kept == text:
                continue
            failed.append(name)
            if kept is None:
                print(f"{name}: no kept reference", file=sys.stderr)
                continue
            diff = difflib.unified_diff(kept.decode("utf-8", "replace").splitlines(),
                                        text.decode("utf-8", "replace").splitlines(), "kept", "now", lineterm="", n=1)
            print(f"{name} differs:\n" + "\n".join(list(diff)[:40]), file=sys.stderr)
        stale = sorted(set(os.listdir(REFERENCE)) - seen)
        if stale and not args.update:
            failed += stale
            print("kept references that no run makes: " + ", ".join(stale), file=sys.stderr)
    finally:
        shutil.rmtree(work)
    if failed:
        print(f"{len(failed)} output(s) differ from tools/reference (run with --update when meant)", file=sys.stderr)
        return 1
    print("every output is as kept" if not args.update else "references written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
