#!/usr/bin/env python3
"""A plain float64 Qwen3 forward pass over a model folder, as an independent check.

Usage: qwen3_reference.py FOLDER TOKENS [GENERATE]
  TOKENS    comma-separated prompt token ids
  GENERATE  how many tokens to continue greedily (default 0)
Prints JSON: {"logits": [[...] for every prompt position], "greedy": [ids]}.
"""
import glob
import json
import os
import struct
import sys

import numpy as np


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + length])
    base = 8 + length
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[base + begin:base + end]
        dtype = entry["dtype"]
        shape = entry["shape"]
        if dtype == "F32":
            value = np.frombuffer(raw, dtype="<f4").astype(np.float64)
        elif dtype == "F16":
            value = np.frombuffer(raw, dtype="<f2").astype(np.float64)
        elif dtype == "BF16":
            value = (np.frombuffer(raw, dtype="<u2").astype(np.uint32) << 16).view(np.float32).astype(np.float64)
        elif dtype == "U32":
            value = np.frombuffer(raw, dtype="<u4")
        else:
            raise ValueError("unexpected dtype " + dtype)
        tensors[name] = value.reshape(shape)
    return tensors


def load_weights(folder):
    tensors = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.safetensors"))):
        tensors.update(read_safetensors(path))
    return tensors


def linear_weight(tensors, prefix, quantization):
    """The float64 matrix [out, in] of a linear layer, dequantised when it has scales."""
    weight = tensors[prefix + ".weight"]
    if prefix + ".scales" not in tensors:
        return weight
    scales = tensors[prefix + ".scales"]
    biases = tensors[prefix + ".biases"]
    bits = quantization["bits"]
    group_size = quantization["group_size"]
    rows, words = weight.shape
    per_word = 32 // bits
    shifts = np.arange(per_word, dtype=np.uint32) * np.uint32(bits)
    q = (weight[:, :, None] >> shifts[None, None, :]) & np.uint32((1 << bits) - 1)
    q = q.reshape(rows, words * per_word).astype(np.float64)
    return q * np.repeat(scales, group_size, axis=1) + np.repeat(biases, group_size, axis=1)


def rms_norm(x, weight, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * weight


def rope(x, positions, theta):
    """Rotates the two halves of every head of x [tokens, heads, dim]."""
    dim = x.shape[-1]
    half = dim // 2
    inverse = theta ** (-np.arange(half, dtype=np.float64) * 2.0 / dim)
    angles = positions[:, None].astype(np.float64) * inverse[None, :]
    cos = np.cos(angles)[:, None, :]
    sin = np.sin(angles)[:, None, :]
    first, second = x[..., :half], x[..., half:]
    return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)


class Qwen3:
    def __init__(self, folder):
        with open(os.path.join(folder, "config.json")) as f:
            self.config = json.load(f)
        tensors = load_weights(folder)
        c = self.config
        quantization = c.get("quantization")

        def linear(prefix):
            return linear_weight(tensors, prefix, quantization)

        self.eps = c["rms_norm_eps"]
        self.theta = c["rope_theta"]
        self.heads = c["num_attention_heads"]
        self.kv_heads = c["num_key_value_heads"]
        self.head_dim = c["head_dim"]
        self.embedding = linear("model.embed_tokens")
        if c.get("tie_word_embeddings") or "lm_head.weight" not in tensors:
            self.head = self.embedding
        else:
            self.head = linear("lm_head")
        self.norm = tensors["model.norm.weight"]
        self.layers = []
        for i in range(c["num_hidden_layers"]):
            p = "model.layers.%d." % i
            self.layers.append({
                "input_norm": tensors[p + "input_layernorm.weight"],
                "post_norm": tensors[p + "post_attention_layernorm.weight"],
                "q_norm": tensors[p + "self_attn.q_norm.weight"],
                "k_norm": tensors[p + "self_attn.k_norm.weight"],
                "q": linear(p + "self_attn.q_proj"),
                "k": linear(p + "self_attn.k_proj"),
                "v": linear(p + "self_attn.v_proj"),
                "o": linear(p + "self_attn.o_proj"),
                "gate": linear(p + "mlp.gate_proj"),
                "up": linear(p + "mlp.up_proj"),
                "down": linear(p + "mlp.down_proj"),
            })

    def logits(self, tokens):
        """Logits [len(tokens), vocab] after every position of the sequence."""
        n = len(tokens)
        positions = np.arange(n)
        x = self.embedding[np.array(tokens)]
        mask = np.triu(np.full((n, n), -np.inf), k=1)
        group = self.heads // self.kv_heads
        for layer in self.layers:
            h = rms_norm(x, layer["input_norm"], self.eps)
            q = (h @ layer["q"].T).reshape(n, self.heads, self.head_dim)
            k = (h @ layer["k"].T).reshape(n, self.kv_heads, self.head_dim)
            v = (h @ layer["v"].T).reshape(n, self.kv_heads, self.head_dim)
            q = rope(rms_norm(q, layer["q_norm"], self.eps), positions, self.theta)
            k = rope(rms_norm(k, layer["k_norm"], self.eps), positions, self.theta)
            out = np.empty((n, self.heads, self.head_dim))
            for head in range(self.heads):
                kv = head // group
                scores = q[:, head, :] @ k[:, kv, :].T / np.sqrt(self.head_dim) + mask
                scores = np.exp(scores - scores.max(axis=1, keepdims=True))
                scores /= scores.sum(axis=1, keepdims=True)
                out[:, head, :] = scores @ v[:, kv, :]
            x = x + out.reshape(n, -1) @ layer["o"].T
            h = rms_norm(x, layer["post_norm"], self.eps)
            gate = h @ layer["gate"].T
            x = x + ((gate / (1.0 + np.exp(-gate))) * (h @ layer["up"].T)) @ layer["down"].T
        return rms_norm(x, self.norm, self.eps) @ self.head.T


def main():
    folder = sys.argv[1]
    tokens = [int(t) for t in sys.argv[2].split(",") if t]
    generate = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    model = Qwen3(folder)
    logits = model.logits(tokens)
    sequence = list(tokens)
    greedy = []
    last = logits[-1]
    for _ in range(generate):
        token = int(np.argmax(last))
        greedy.append(token)
        sequence.append(token)
        last = model.logits(sequence)[-1]
    json.dump({"logits": logits.tolist(), "greedy": greedy}, sys.stdout)


if __name__ == "__main__":
    main()
