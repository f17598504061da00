"""A plain reference implementation of BPE as tokenizer.json describes it, to check the C++
tokenizer against on the real Qwen3, Llama 3 and Gemma 3 files: byte-level BPE, and BPE over
characters with byte fallback after a Replace normaliser. It covers only what those files use
and refuses anything else. Reads {"folder": path, "texts": [...]} on stdin and writes the
token ids of every text (without post-processor tokens) as a JSON list on stdout.
"""
import heapq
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
        assert model["type"] == "BPE"
        self.byte_fallback = model.get("byte_fallback", False)
        self.vocab = model["vocab"]
        self.ranks = {}
        for rank, merge in enumerate(model["merges"]):
            pair = tuple(merge.split(" ", 1)) if isinstance(merge, str) else tuple(merge)
            self.ranks.setdefault(pair, rank)
        self.ignore_merges = model.get("ignore_merges", False)

        normalizer = spec.get("normalizer")
        self.nfc = False
        self.replace = None
        if normalizer is not None and normalizer["type"] == "NFC":
            self.nfc = True
        elif normalizer is not None:
            assert normalizer["type"] == "Replace"
            self.replace = (normalizer["pattern"]["String"], normalizer["content"])

        # Split steps as (pattern, merged with the previous piece), then perhaps the byte level.
        self.patterns = []
        pre = spec["pre_tokenizer"]
        steps = pre["pretokenizers"] if pre["type"] == "Sequence" else [pre]
        self.byte_level = steps[-1]["type"] == "ByteLevel"
        if self.byte_level:
            assert not steps[-1]["use_regex"] and not steps[-1]["add_prefix_space"]
            steps = steps[:-1]
        assert self.byte_level != self.byte_fallback
        for step in steps:
            assert step["type"] == "Split" and step["behavior"] in ("Isolated", "MergedWithPrevious")
            assert not step["invert"]
            if "Regex" in step["pattern"]:
                pattern = regex.compile(step["pattern"]["Regex"])
            else:
                pattern = regex.compile(regex.escape(step["pattern"]["String"]))
            self.patterns.append((pattern, step["behavior"] == "MergedWithPrevious"))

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
        parts = []
        for c in word:
            if c in self.vocab or not self.byte_fallback:
                parts.append(c)
            else:
                parts.extend("<0x%02X>" % b for b in c.encode("utf-8"))
        # The hubs' order: always the pair of lowest rank, the leftmost among equals, with the
        # pairs each merge makes joining the candidates at once (Gemma's merges rank some long
        # runs of spaces before the pairs they are made of, so merging every place of one pair
        # first would differ).
        left = list(range(-1, len(parts) - 1))
        right = list(range(1, len(parts))) + [-1]
        heap = []

        def consider(i):
            if i >= 0 and right[i] >= 0:
                rank = self.ranks.get((parts[i], parts[right[i]]))
                if rank is not None:
                    heapq.heappush(heap, (rank, i, parts[i], parts[right[i]]))

        for i in range(len(parts) - 1):
            consider(i)
        while heap:
            _, i, first, second = heapq.heappop(heap)
            j = right[i]
            if parts[i] != first or j < 0 or parts[j] != second:
                continue
            parts[i] = first + second
            parts[j] = None
            right[i] = right[j]
            if right[j] >= 0:
                left[right[j]] = i
            consider(left[i])
            consider(i)
        parts = [p for p in parts if p is not None]
        return [self.vocab[p] for p in parts]

    def pieces(self, text):
        pieces = [text]
        for pattern, merged in self.patterns:
            split = []
            for piece in pieces:
                last = 0
                for m in pattern.finditer(piece):
                    if merged:
                        split.append(piece[last : m.end()])
                    else:
                        if m.start() > last:
                            split.append(piece[last : m.start()])
                        split.append(m.group())
                    last = m.end()
                if last < len(piece):
                    split.append(piece[last:])
            pieces = split
        if not self.byte_level:
            return [p for p in pieces if p]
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
            if self.replace:
                plain = plain.replace(*self.replace)
            for word in self.pieces(plain):
                ids.extend(self.bpe(word))
        return ids


def main():
    request = json.load(sys.stdin)
    reference = Reference(request["folder"])
    json.dump([reference.encode(text) for text in request["texts"]], sys.stdout)


main()
