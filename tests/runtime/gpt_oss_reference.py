#!/usr/bin/env python3
"""A plain float64 forward pass of gpt-oss over a model folder, as an independent check,
written from the model's description: attention with biases and a sink logit per head that
joins the softmax's denominator, sliding and full layers by layer_types, YaRN, and experts
with biases chosen by a router with bias, weighed by a softmax over the chosen logits, with the
clamped activation (up + 1)·gate·σ(1.702·gate). MXFP4 weights are decoded here from their codes.

Usage: gpt_oss_reference.py [--precision bf16] FOLDER TOKENS [GENERATE]
  as qwen3_reference.py, whose safetensors reader, affine dequantisation, rotary tables and
  bf16 rounding it uses.
Prints JSON: {"logits": [[...] for every prompt position], "greedy": [ids], "margins": [...]}.
"""
import json
import math
import os
import sys

import numpy as np

from qwen3_reference import Rotary, continue_greedily, dequantise, exact, load_weights, precision_of, rms_norm

E2M1 = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, -0.0, -0.5, -1.0, -1.5, -2.0, -3.0, -4.0, -6.0])


def mxfp4(weight, exponents):
    """Codes eight to a word from the low nibble up, times 2^(e - 127) per group of 32."""
    rows, words = weight.shape
    shifts = np.arange(8, dtype=np.uint32) * np.uint32(4)
    codes = ((weight[:, :, None] >> shifts[None, None, :]) & np.uint32(15)).reshape(rows, words * 8)
    return E2M1[codes] * np.repeat(np.exp2(exponents.astype(np.float64) - 127.0), 32, axis=1)


def matrices(tensors, name, quantization):
    """A linear layer's matrix [out, in], or a stack of them [count, out, in]."""
    weight = tensors[name + ".weight"]
    if name + ".scales" not in tensors:
        return weight
    scales = tensors[name + ".scales"]
    module = quantization.get(name, quantization)
    stacked = weight.ndim == 3
    weights, scales = (weight, scales) if stacked else (weight[None], scales[None])
    if module.get("mode") == "mxfp4":
        out = np.stack([mxfp4(w, s) for w, s in zip(weights, scales)])
    else:
        biases = tensors[name + ".biases"] if stacked else tensors[name + ".biases"][None]
        out = np.stack([dequantise(w, s, b, module) for w, s, b in zip(weights, scales, biases)])
    return out if stacked else out[0]


class GptOss:
    def __init__(self, folder, rounding=exact):
        self.round = rounding
        with open(os.path.join(folder, "config.json")) as f:
            c = json.load(f)
        quantization = c.get("quantization") or {}
        tensors = load_weights(folder)

        def linear(name):
            return matrices(tensors, name, quantization)

        self.eps = c["rms_norm_eps"]
        self.heads = c["num_attention_heads"]
        self.kv_heads = c["num_key_value_heads"]
        self.head_dim = c["head_dim"]
        self.top = c["num_experts_per_tok"]
        self.limit = c.get("swiglu_limit", 7.0)
        rope = dict(c["rope_scaling"], rope_theta=c["rope_theta"])
        self.rotary = Rotary(rope, self.head_dim, c["max_position_embeddings"])
        self.embedding = linear("model.embed_tokens")
        self.head = linear("lm_head")
        self.norm = tensors["model.norm.weight"]
        self.layers = []
        for i in range(c["num_hidden_layers"]):
            p = "model.layers.%d." % i
            a = p + "self_attn."
            e = p + "mlp.experts."
            layer = {"input_norm": tensors[p + "input_layernorm.weight"],
                     "post_norm": tensors[p + "post_attention_layernorm.weight"],
                     "sinks": tensors[a + "sinks"],
                     "window": c["sliding_window"] if c["layer_types"][i] == "sliding_attention" else None,
                     "router": linear(p + "mlp.router"), "router_bias": tensors[p + "mlp.router.bias"],
                     "down": linear(e + "down_proj"), "down_bias": tensors[e + "down_proj.bias"]}
            for name in ("q", "k", "v", "o"):
                layer[name] = linear(a + name + "_proj")
                layer[name + "_bias"] = tensors[a + name + "_proj.bias"]
            if e + "gate_up_proj.weight" in tensors:
                both, both_bias = linear(e + "gate_up_proj"), tensors[e + "gate_up_proj.bias"]
                layer.update(gate=both[:, 0::2], up=both[:, 1::2], gate_bias=both_bias[:, 0::2],
                             up_bias=both_bias[:, 1::2])
            else:
                layer.update(gate=linear(e + "gate_proj"), up=linear(e + "up_proj"),
                             gate_bias=tensors[e + "gate_proj.bias"], up_bias=tensors[e + "up_proj.bias"])
            self.layers.append(layer)

    def attention(self, layer, h, positions):
        r = self.round
        n, d = h.shape[0], self.head_dim
        q = r(h @ layer["q"].T + layer["q_bias"]).reshape(n, self.heads, d)
        k = r(h @ layer["k"].T + layer["k_bias"]).reshape(n, self.kv_heads, d)
        v = r(h @ layer["v"].T + layer["v_bias"]).reshape(n, self.kv_heads, d)
        q, k = r(self.rotary.apply(q, positions)), r(self.rotary.apply(k, positions))
        visible = positions[None, :] <= positions[:, None]
        if layer["window"]:
            visible &= positions[None, :] > positions[:, None] - layer["window"]
        group = self.heads // self.kv_heads
        out = np.empty((n, self.heads, d))
        for head in range(self.heads):
            scores = np.where(visible, q[:, head] @ k[:, head // group].T / math.sqrt(d), -np.inf)
            sink = layer["sinks"][head]
            top = np.maximum(scores.max(axis=1, keepdims=True), sink)
            weights = np.exp(scores - top)
            weights /= weights.sum(axis=1, keepdims=True) + np.exp(sink - top)
            out[:, head] = weights @ v[:, head // group]
        return r(r(out).reshape(n, -1) @ layer["o"].T + layer["o_bias"])

    def experts(self, layer, h):
        logits = h @ layer["router"].T + layer["router_bias"]
        out = np.zeros_like(h)
        for t in range(h.shape[0]):
            chosen = np.argsort(-logits[t], kind="stable")[:self.top]
            weights = np.exp(logits[t, chosen] - logits[t, chosen].max())
            weights /= weights.sum()
            for e, w in zip(chosen, weights):
                gate = np.minimum(h[t] @ layer["gate"][e].T + layer["gate_bias"][e], self.limit)
                up = np.clip(h[t] @ layer["up"][e].T + layer["up_bias"][e], -self.limit, self.limit)
                hidden = (up + 1.0) * gate / (1.0 + np.exp(-1.702 * gate))
                out[t] += w * (hidden @ layer["down"][e].T + layer["down_bias"][e])
        return out

    def logits(self, tokens):
        r = self.round
        positions = np.arange(len(tokens))
        x = r(self.embedding[np.array(tokens)])
        for layer in self.layers:
            x = r(x + self.attention(layer, r(rms_norm(x, layer["input_norm"], self.eps)), positions))
            x = r(x + r(self.experts(layer, r(rms_norm(x, layer["post_norm"], self.eps)))))
        return r(r(rms_norm(x, self.norm, self.eps)) @ self.head.T)


def main():
    rounding, args = precision_of(sys.argv[1:])
    folder = args[0]
    tokens = [int(t) for t in args[1].split(",") if t]
    generate = int(args[2]) if len(args) > 2 else 0
    model = GptOss(folder, rounding)
    logits = model.logits(tokens)
    greedy, margins = continue_greedily(model.logits, tokens, logits[-1], generate)
    json.dump({"logits": logits.tolist(), "greedy": greedy, "margins": margins}, sys.stdout)


if __name__ == "__main__":
    main()
