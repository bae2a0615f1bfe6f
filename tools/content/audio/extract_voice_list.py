#!/usr/bin/env python3
"""Builds the voice list (the recordings to speak) from the dialogue files, or writes measured durations back.

  extract_voice_list.py --assets DIR --unshipped FILE --out voices.tsv
      Scans the two dialogue libraries and the tier-1 trigger groups and writes one line per recording:
      audio_path, language (en-US / de-DE), tts_text, audio_duration_ms. Recordings the game deliberately does
      not ship are listed by position in the --unshipped table and left out.

  extract_voice_list.py --assets DIR --sync-durations voice_durations.tsv
      Rewrites every audio_duration_ms whose audio_path is in the durations table (made by tw_voice_gen) to the
      measured value, changing nothing else in the files.

The scanner reads RON text only (no code is evaluated): records, lists, maps, strings, numbers and identifiers.
"""

import argparse
import os
import re
import sys

LIBRARIES = [("core/audio/en-US.dialogue_library.dialogue.ron", "en-US"),
             ("core/audio/de-DE.dialogue_library.dialogue.ron", "de-DE")]
TRIGGER_DIR = "core/event_data/dialogue/tier1"
TUTORIAL_KEYS = ["start", "first_look_around", "first_mekframe", "first_camera_swap",
                 "first_resources_gathered", "first_ore"]
VARIANT_LANGUAGE = {"EnUS": "en-US", "en-US": "en-US", "DeDE": "de-DE", "de-DE": "de-DE"}


class RonError(Exception):
    pass


class Ident(str):
    """A bare identifier (unit variant, None, true/false)."""


class Record(dict):
    """A parenthesised record with named fields; spans holds each field value's (start, end) in the text."""

    def __init__(self, name=None):
        super().__init__()
        self.name = name
        self.spans = {}


class Parser:
    TOKEN = re.compile(r"""
        (?P<ws>\s+|//[^\n]*|/\*.*?\*/)
      | (?P<raw>r(?P<hashes>\#*)")
      | (?P<str>")
      | (?P<char>'(?:\\.|[^'\\])')
      | (?P<num>[+-]?(?:0x[0-9A-Fa-f_]+|0b[01_]+|0o[0-7_]+|(?:\d[\d_]*)?\.?\d[\d_]*(?:[eE][+-]?\d+)?))
      | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
      | (?P<punct>[()\[\]{}:,])
    """, re.VERBOSE | re.DOTALL)
    ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'"}

    def __init__(self, text, name):
        self.text = text
        self.name = name
        self.tokens = []
        self._lex()
        self.pos = 0

    def _where(self, offset):
        line = self.text.count("\n", 0, offset) + 1
        return f"{self.name}:{line}"

    def _lex(self):
        i, n = 0, len(self.text)
        while i < n:
            m = self.TOKEN.match(self.text, i)
            if not m:
                raise RonError(f"{self._where(i)}: unexpected character {self.text[i]!r}")
            kind = m.lastgroup if m.lastgroup != "hashes" else "raw"
            if m.group("ws") is not None:
                i = m.end()
                continue
            if m.group("raw") is not None:
                end_mark = '"' + m.group("hashes")
                end = self.text.find(end_mark, m.end())
                if end < 0:
                    raise RonError(f"{self._where(i)}: unterminated raw string")
                self.tokens.append(("str", self.text[m.end():end], i, end + len(end_mark)))
                i = end + len(end_mark)
                continue
            if m.group("str") is not None:
                value, j = self._string(m.end())
                self.tokens.append(("str", value, i, j))
                i = j
                continue
            kind = next(k for k in ("char", "num", "ident", "punct") if m.group(k) is not None)
            self.tokens.append((kind, m.group(kind), i, m.end()))
            i = m.end()

    def _string(self, i):
        out = []
        n = len(self.text)
        while i < n:
            c = self.text[i]
            if c == '"':
                return "".join(out), i + 1
            if c == "\\":
                if i + 1 >= n:
                    break
                e = self.text[i + 1]
                if e in self.ESCAPES:
                    out.append(self.ESCAPES[e])
                    i += 2
                elif e == "u":
                    m = re.compile(r"u\{([0-9A-Fa-f]{1,6})\}|u([0-9A-Fa-f]{4})").match(self.text, i + 1)
                    if not m:
                        raise RonError(f"{self._where(i)}: bad unicode escape")
                    out.append(chr(int(m.group(1) or m.group(2), 16)))
                    i = m.end()
                elif e == "\n":  # line continuation
                    i += 2
                    while i < n and self.text[i] in " \t\r\n":
                        i += 1
                else:
                    raise RonError(f"{self._where(i)}: unknown escape \\{e}")
                continue
            out.append(c)
            i += 1
        raise RonError(f"{self._where(i)}: unterminated string")

    def _peek(self, k=0):
        return self.tokens[self.pos + k] if self.pos + k < len(self.tokens) else (None, None, len(self.text), len(self.text))

    def _take(self, kind=None, value=None):
        tok = self._peek()
        if tok[0] is None or (kind and tok[0] != kind) or (value is not None and tok[1] != value):
            want = value or kind
            got = tok[1] if tok[0] else "end of file"
            raise RonError(f"{self._where(tok[2])}: expected {want}, found {got!r}")
        self.pos += 1
        return tok

    def parse(self):
        value = self.value(0)
        if self._peek()[0] is not None:
            raise RonError(f"{self._where(self._peek()[2])}: trailing content")
        return value

    def value(self, depth):
        if depth > 128:
            raise RonError(f"{self._where(self._peek()[2])}: nesting too deep")
        kind, val, start, _ = self._peek()
        if kind == "str":
            self.pos += 1
            return val
        if kind == "num":
            self.pos += 1
            v = val.replace("_", "")
            try:
                return int(v, 0) if re.fullmatch(r"[+-]?(0x[0-9A-Fa-f]+|0b[01]+|0o[0-7]+|\d+)", v) else float(v)
            except ValueError:
                raise RonError(f"{self._where(start)}: bad number {val}")
        if kind == "char":
            self.pos += 1
            return val[1:-1]
        if kind == "ident":
            self.pos += 1
            if self._peek()[1] == "(":
                return self.paren(depth, name=val)
            return Ident(val)
        if val == "(":
            return self.paren(depth)
        if val == "[":
            self._take("punct", "[")
            items = []
            while self._peek()[1] != "]":
                items.append(self.value(depth + 1))
                if self._peek()[1] != ",":
                    break
                self._take("punct", ",")
            self._take("punct", "]")
            return items
        if val == "{":
            self._take("punct", "{")
            items = []
            while self._peek()[1] != "}":
                key = self.value(depth + 1)
                self._take("punct", ":")
                items.append((key, self.value(depth + 1)))
                if self._peek()[1] != ",":
                    break
                self._take("punct", ",")
            self._take("punct", "}")
            return items
        raise RonError(f"{self._where(start)}: unexpected {val!r}")

    def paren(self, depth, name=None):
        self._take("punct", "(")
        # A record when the first entry is "identifier :", otherwise a tuple (Some(x), tuple variants).
        if self._peek()[0] == "ident" and self._peek(1)[1] == ":":
            rec = Record(name)
            while self._peek()[1] != ")":
                key = self._take("ident")[1]
                self._take("punct", ":")
                first = self._peek()[2]
                rec[key] = self.value(depth + 1)
                rec.spans[key] = (first, self.tokens[self.pos - 1][3])
                if self._peek()[1] != ",":
                    break
                self._take("punct", ",")
            self._take("punct", ")")
            return rec
        items = []
        while self._peek()[1] != ")":
            items.append(self.value(depth + 1))
            if self._peek()[1] != ",":
                break
            self._take("punct", ",")
        self._take("punct", ")")
        return (name, items)


def field(rec, key, where):
    if not isinstance(rec, Record) or key not in rec:
        raise RonError(f"{where}: missing field {key}")
    return rec[key]


def group_pairings(group, where):
    """Yields (line_number, pairing record) for a DialogueGroupData; lines count from 1 across its moments."""
    line_no = 0
    for moment in field(group, "dialogue_scenes", where):
        for line in field(moment, "dialogue_lines", where):
            line_no += 1
            for pairing in field(line, "dialogue_pairings", where):
                yield line_no, pairing


def scan(assets):
    """Returns [(file, language, group, line_no, pairing record)] for every pairing, plus the parsed files."""
    entries, parsed = [], {}
    for rel, language in LIBRARIES:
        path = os.path.join(assets, rel)
        if not os.path.exists(path):
            continue
        root = parse_file(path, rel, parsed)
        tutorial = field(root, "tutorial", rel)
        for key in TUTORIAL_KEYS:
            for line_no, pairing in group_pairings(field(tutorial, key, rel), f"{rel} ({key})"):
                entries.append((rel, language, key, line_no, pairing))
    trig_dir = os.path.join(assets, TRIGGER_DIR)
    if os.path.isdir(trig_dir):
        for name in sorted(os.listdir(trig_dir)):
            if not name.endswith("d_group.ron"):
                continue
            rel = f"{TRIGGER_DIR}/{name}"
            root = parse_file(os.path.join(trig_dir, name), rel, parsed)
            variants = field(field(root, "dialogue", rel), "variants", rel)
            if not isinstance(variants, list):
                raise RonError(f"{rel}: variants is not a map")
            by_language = {}
            for key, group in variants:
                if not isinstance(key, Ident) or key not in VARIANT_LANGUAGE:
                    raise RonError(f"{rel}: unknown language key {key!r}")
                by_language[VARIANT_LANGUAGE[key]] = group  # a later entry replaces an earlier one
            for language in sorted(by_language):
                for line_no, pairing in group_pairings(by_language[language], f"{rel} ({language})"):
                    entries.append((rel, language, "-", line_no, pairing))
    return entries, parsed


def parse_file(path, rel, parsed):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    root = Parser(text, rel).parse()
    parsed[rel] = text
    return root


def read_unshipped(path):
    rows = set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4 or not cols[3].isdigit():
                raise RonError(f"{path}:{n}: expected file, language, group, line number")
            rows.add((cols[0], cols[1], cols[2], int(cols[3])))
    return rows


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "").replace("\n", "\\n")


def extract(args):
    entries, _ = scan(args.assets)
    if not entries:
        raise RonError(f"no dialogue files under {args.assets}")
    unshipped = read_unshipped(args.unshipped) if args.unshipped else set()
    used, out, seen = set(), [], set()
    for rel, language, group, line_no, pairing in entries:
        key = (rel, language, group, line_no)
        where = f"{rel} ({language}, {group}, line {line_no})"
        if key in unshipped:
            used.add(key)
            continue
        path = field(pairing, "audio_path", where)
        text = field(pairing, "tts_text", where)
        duration = field(pairing, "audio_duration_ms", where)
        if not isinstance(path, str) or not isinstance(text, str) or not isinstance(duration, int):
            raise RonError(f"{where}: audio_path, tts_text or audio_duration_ms has the wrong type")
        if path in seen:
            raise RonError(f"{where}: recording {path} is named twice")
        seen.add(path)
        out.append(f"{path}\t{language}\t{escape(text)}\t{duration}\n")
    stale = unshipped - used
    if stale:
        raise RonError("unshipped-voice entries match no dialogue line: " + ", ".join(map(str, sorted(stale))))
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("# Generated by extract_voice_list.py from the dialogue files: path, language, text, data duration (ms)\n")
        f.writelines(out)
    os.replace(tmp, args.out)


def sync_durations(args):
    measured = {}
    with open(args.sync_durations, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            path, ms = line.rstrip("\r\n").split("\t")
            measured[path] = int(ms)
    entries, texts = scan(args.assets)
    edits = {}
    for rel, language, group, line_no, pairing in entries:
        path = pairing.get("audio_path")
        if path in measured and pairing.get("audio_duration_ms") != measured[path]:
            edits.setdefault(rel, []).append((pairing.spans["audio_duration_ms"], str(measured[path])))
    for rel, changes in edits.items():
        text = texts[rel]
        for (start, end), value in sorted(changes, reverse=True):
            text = text[:start] + value + text[end:]
        full = os.path.join(args.assets, rel)
        with open(full + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(full + ".tmp", full)
        print(f"{rel}: {len(changes)} duration(s) updated")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--assets", required=True)
    ap.add_argument("--unshipped")
    ap.add_argument("--out")
    ap.add_argument("--sync-durations")
    args = ap.parse_args()
    try:
        if args.sync_durations:
            sync_durations(args)
        elif args.out:
            extract(args)
        else:
            ap.error("give --out or --sync-durations")
    except (RonError, OSError, UnicodeDecodeError) as e:
        print(f"extract_voice_list: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
