"""A plain reference implementation of byte-level BPE as tokenizer.json describes it, to check
the C++ tokenizer against on the real Qwen3 and Llama 3 files. It covers only what those files
use and refuses anything else. Reads {"folder": path, "texts": [...]} on stdin and writes the
token ids of every text (without post-processor tokens) as a JSON list on stdout.
"""
import json
import sys
import unicodedata

import regex


def bytes_to_unicode():
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    mapping = {}
    extra = 0
    for b in range(256):
        if b in printable:
            mapping[b] = chr(b)
        else:
            mapping[b] = chr(256 + extra)
            extra += 1
    return mapping


class Reference:
    def __init__(self, folder):
        with open(f"{folder}/tokenizer.json", encoding="utf-8") as f:
            spec = json.load(f)
        model = spec["model"]
        assert model["type"] == "BPE" and not model.get("byte_fallback")
        self.vocab = model["vocab"]
        self.ranks = {}
        for rank, merge in enumerate(model["merges"]):
            pair = tuple(merge.split(" ", 1)) if isinstance(merge, str) else tuple(merge)
            self.ranks.setdefault(pair, rank)
        self.ignore_merges = model.get("ignore_merges", False)

        normalizer = spec.get("normalizer")
        assert normalizer is None or normalizer["type"] == "NFC"
        self.nfc = normalizer is not None

        self.patterns = []
        steps = spec["pre_tokenizer"]["pretokenizers"]
        for step in steps[:-1]:
            assert step["type"] == "Split" and step["behavior"] == "Isolated" and not step["invert"]
            self.patterns.append(regex.compile(step["pattern"]["Regex"]))
        assert steps[-1]["type"] == "ByteLevel" and not steps[-1]["use_regex"] and not steps[-1]["add_prefix_space"]

        added = spec["added_tokens"]
        for token in added:
            assert not token["lstrip"] and not token["rstrip"] and not token["single_word"] and not token["normalized"]
        self.added = {token["content"]: token["id"] for token in added}
        contents = sorted(self.added, key=len, reverse=True)
        self.added_pattern = regex.compile("|".join(regex.escape(c) for c in contents))
        self.byte_map = bytes_to_unicode()

    def bpe(self, word):
        if self.ignore_merges and word in self.vocab:
            return [self.vocab[word]]
        parts = list(word)
        while len(parts) > 1:
            pairs = [(self.ranks.get((a, b), None), i) for i, (a, b) in enumerate(zip(parts, parts[1:]))]
            ranked = [(r, i) for r, i in pairs if r is not None]
            if not ranked:
                break
            best = min(ranked)[0]
            first, second = parts[min(ranked)[1]], parts[min(ranked)[1] + 1]
            merged = []
            i = 0
            while i < len(parts):
                if i + 1 < len(parts) and parts[i] == first and parts[i + 1] == second:
                    merged.append(first + second)
                    i += 2
                else:
                    merged.append(parts[i])
                    i += 1
            parts = merged
            assert best is not None
        return [self.vocab[p] for p in parts]

    def pieces(self, text):
        pieces = [text]
        for pattern in self.patterns:
            split = []
            for piece in pieces:
                last = 0
                for m in pattern.finditer(piece):
                    if m.start() > last:
                        split.append(piece[last : m.start()])
                    split.append(m.group())
                    last = m.end()
                if last < len(piece):
                    split.append(piece[last:])
            pieces = split
        return ["".join(self.byte_map[b] for b in p.encode("utf-8")) for p in pieces if p]

    def encode(self, text):
        ids = []
        last = 0
        segments = []
        for m in self.added_pattern.finditer(text):
            segments.append((text[last : m.start()], None))
            segments.append((None, self.added[m.group()]))
            last = m.end()
        segments.append((text[last:], None))
        for plain, token in segments:
            if token is not None:
                ids.append(token)
                continue
            if not plain:
                continue
            if self.nfc:
                plain = unicodedata.normalize("NFC", plain)
            for word in self.pieces(plain):
                ids.extend(self.bpe(word))
        return ids


def main():
    request = json.load(sys.stdin)
    reference = Reference(request["folder"])
    json.dump([reference.encode(text) for text in request["texts"]], sys.stdout)


main()
