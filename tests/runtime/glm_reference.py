#!/usr/bin/env python3
"""A plain float64 forward pass of GLM-4.7 Flash (glm4_moe_lite) over a model folder, as an
independent check: latent attention, sigmoid-routed experts with a shared one.

Usage: glm_reference.py [--precision bf16] [--materialised] [--half-split] FOLDER TOKENS [GENERATE]
  --precision bf16  rounds to bf16 as qwen3_reference.py does
  --materialised    attention over per-head keys and values made from the latents, in place of
                    the absorbed form
  --half-split      rotary pairs (i, i + d/2) in place of the interleaved (2i, 2i + 1)
Prints JSON as qwen3_reference.py does: "logits", "greedy", "margins", "routes", "mlp_bytes".

       glm_reference.py --forms FOLDER TOKENS
Prints JSON {"difference": d}: the largest difference between the logits of the absorbed and
the materialised attention, in float64.
"""
import json
import math
import os
import sys

import numpy as np

from qwen3_reference import (SIZES, continue_greedily, dequantise, exact, linear_weight, load_weights, precision_of,
                             rms_norm, tensor_bytes)


def per_head(tensors, name, heads, quantization):
    """A stack of per-head matrices [heads, out, in], each quantised on its own or dense."""
    weight = tensors[name + ".weight"]
    if name + ".scales" not in tensors:
        return weight
    scales, biases = tensors[name + ".scales"], tensors[name + ".biases"]
    return np.stack([dequantise(weight[h], scales[h], biases[h], quantization) for h in range(heads)])


class GlmDecoder:
    def __init__(self, folder, rounding=exact, materialised=False, half_split=False):
        self.round = rounding
        self.materialised = materialised
        self.half_split = half_split
        with open(os.path.join(folder, "config.json")) as f:
            c = json.load(f)
        tensors = load_weights(folder)
        quantization = c.get("quantization") or {}

        def linear(prefix):
            return linear_weight(tensors, prefix, quantization)

        self.eps = c["rms_norm_eps"]
        self.heads = c["num_attention_heads"]
        self.rank = c["kv_lora_rank"]
        self.nope = c["qk_nope_head_dim"]
        self.rope = c["qk_rope_head_dim"]
        self.value = c["v_head_dim"]
        self.top = c["num_experts_per_tok"]
        self.norm_top = c.get("norm_topk_prob", False)
        self.scaling = c.get("routed_scaling_factor", 1.0)
        theta = c.get("rope_theta", 1000000.0)
        self.inverse = theta ** (-np.arange(self.rope // 2, dtype=np.float64) * 2.0 / self.rope)
        self.embedding = linear("model.embed_tokens")
        self.head = linear("lm_head")
        self.norm = tensors["model.norm.weight"]
        if "mlp_layer_types" in c:
            sparse = [t == "sparse" for t in c["mlp_layer_types"]]
        else:
            sparse = [i >= c.get("first_k_dense_replace", 0) for i in range(c["num_hidden_layers"])]
        self.layers = []
        for i in range(c["num_hidden_layers"]):
            p = "model.layers.%d." % i
            a = p + "self_attn."
            layer = {"input_norm": tensors[p + "input_layernorm.weight"],
                     "post_norm": tensors[p + "post_attention_layernorm.weight"],
                     "q_a": linear(a + "q_a_proj"), "q_a_norm": tensors[a + "q_a_layernorm.weight"],
                     "q_b": linear(a + "q_b_proj"), "kv_a": linear(a + "kv_a_proj_with_mqa"),
                     "kv_norm": tensors[a + "kv_a_layernorm.weight"], "o": linear(a + "o_proj")}
            if a + "kv_b_proj.weight" in tensors:
                kv_b = linear(a + "kv_b_proj").reshape(self.heads, self.nope + self.value, self.rank)
                layer["wk"], layer["wv"] = kv_b[:, :self.nope], kv_b[:, self.nope:]
            else:
                # MLX keeps Wk transposed, per head [rank, nope].
                layer["wk"] = per_head(tensors, a + "embed_q", self.heads, quantization).transpose(0, 2, 1)
                layer["wv"] = per_head(tensors, a + "unembed_out", self.heads, quantization)

            def dense(prefix):
                return {"gate": linear(prefix + "gate_proj"), "up": linear(prefix + "up_proj"),
                        "down": linear(prefix + "down_proj"),
                        "bytes": sum(tensor_bytes(SIZES, prefix + n) for n in ("gate_proj", "up_proj", "down_proj"))}

            if sparse[i]:
                experts = c["n_routed_experts"]
                stacked = p + "mlp.switch_mlp.gate_proj.weight" in tensors
                mlp = {"router": linear(p + "mlp.gate"), "bias": tensors[p + "mlp.gate.e_score_correction_bias"],
                       "shared": dense(p + "mlp.shared_experts."), "router_bytes": tensor_bytes(SIZES, p + "mlp.gate")}
                for name in ("gate_proj", "up_proj", "down_proj"):
                    if stacked:
                        mlp[name] = per_head(tensors, p + "mlp.switch_mlp." + name, experts, quantization)
                    else:
                        mlp[name] = [linear(p + "mlp.experts.%d.%s" % (e, name)) for e in range(experts)]
                mlp["bytes"] = [sum(tensor_bytes(SIZES, p + "mlp.switch_mlp." + n, experts) if stacked
                                    else tensor_bytes(SIZES, p + "mlp.experts.%d.%s" % (e, n))
                                    for n in ("gate_proj", "up_proj", "down_proj")) for e in range(experts)]
            else:
                mlp = dense(p + "mlp.")
            layer["mlp"] = mlp
            self.layers.append(layer)

    def rotate(self, x, positions):
        """Rotates the last axis of x [tokens, ..., rope] by each token's angles."""
        angles = positions[:, None].astype(np.float64) * self.inverse[None, :]
        shape = (len(positions),) + (1,) * (x.ndim - 2) + (self.rope // 2,)
        cos, sin = np.cos(angles).reshape(shape), np.sin(angles).reshape(shape)
        half = self.rope // 2
        if self.half_split:
            a, b = x[..., :half], x[..., half:]
            return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)
        a, b = x[..., 0::2], x[..., 1::2]
        out = np.empty_like(x)
        out[..., 0::2] = a * cos - b * sin
        out[..., 1::2] = b * cos + a * sin
        return out

    def swiglu(self, mlp, h):
        r = self.round
        gate = r(h @ mlp["gate"].T)
        return r(r((gate / (1.0 + np.exp(-gate))) * r(h @ mlp["up"].T)) @ mlp["down"].T)

    def experts_block(self, mlp, h):
        """Sigmoid scores; the top of score + bias (ties to the lower index); weights the chosen
        scores renormalised and scaled; the shared expert added."""
        scores = 1.0 / (1.0 + np.exp(-(h @ mlp["router"].T)))
        out = self.swiglu(mlp["shared"], h)
        routes = []
        for t in range(h.shape[0]):
            chosen = np.argsort(-(scores[t] + mlp["bias"]), kind="stable")[:self.top]
            weights = scores[t, chosen]
            if self.norm_top:
                weights = weights / (weights.sum() + 1e-20)
            weights = weights * self.scaling
            for e, w in zip(chosen, weights):
                gate = h[t] @ mlp["gate_proj"][e].T
                up = h[t] @ mlp["up_proj"][e].T
                out[t] += w * (((gate / (1.0 + np.exp(-gate))) * up) @ mlp["down_proj"][e].T)
            routes.append([int(e) for e in chosen])
            self.token_bytes[t] += (mlp["router_bytes"] + sum(mlp["bytes"][e] for e in chosen)
                                    + mlp["shared"]["bytes"])
        self.routes.append(routes)
        return out

    def attention(self, layer, h, positions):
        r = self.round
        n = h.shape[0]
        q = r(rms_norm(r(h @ layer["q_a"].T), layer["q_a_norm"], self.eps))
        q = r(q @ layer["q_b"].T).reshape(n, self.heads, self.nope + self.rope)
        q_plain, q_rotary = q[..., :self.nope], r(self.rotate(q[..., self.nope:], positions))
        kv = r(h @ layer["kv_a"].T)
        # The cache row: the normed latent and the rotated key.
        latent = r(rms_norm(kv[:, :self.rank], layer["kv_norm"], self.eps))
        k_rotary = r(self.rotate(kv[:, self.rank:], positions))
        scale = 1.0 / math.sqrt(self.nope + self.rope)
        mask = np.where(positions[None, :] <= positions[:, None], 0.0, -np.inf)
        wk, wv = layer["wk"], layer["wv"]
        out = np.empty((n, self.heads, self.value))
        for head in range(self.heads):
            rotary = q_rotary[:, head] @ k_rotary.T
            if self.materialised:
                keys = latent @ wk[head].T
                scores = (q_plain[:, head] @ keys.T + rotary) * scale + mask
            else:
                absorbed = r(q_plain[:, head] @ wk[head])
                scores = (absorbed @ latent.T + rotary) * scale + mask
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            if self.materialised:
                out[:, head] = scores @ (latent @ wv[head].T)
            else:
                out[:, head] = r(scores @ latent) @ wv[head].T
        return r(out)

    def logits(self, tokens, *_):
        r = self.round
        n = len(tokens)
        self.routes = []
        self.token_bytes = [0] * n
        positions = np.arange(n)
        x = r(self.embedding[np.array(tokens)])
        for layer in self.layers:
            h = r(rms_norm(x, layer["input_norm"], self.eps))
            out = self.attention(layer, h, positions)
            x = r(x + r(out.reshape(n, -1) @ layer["o"].T))
            h = r(rms_norm(x, layer["post_norm"], self.eps))
            mlp = layer["mlp"]
            if "router" in mlp:
                x = r(x + r(self.experts_block(mlp, h)))
                continue
            x = r(x + self.swiglu(mlp, h))
            for t in range(n):
                self.token_bytes[t] += mlp["bytes"]
        return r(r(rms_norm(x, self.norm, self.eps)) @ self.head.T)


def main():
    args = sys.argv[1:]
    if args[0] == "--forms":
        tokens = [int(t) for t in args[2].split(",")]
        absorbed = GlmDecoder(args[1]).logits(tokens)
        materialised = GlmDecoder(args[1], materialised=True).logits(tokens)
        json.dump({"difference": float(np.abs(absorbed - materialised).max())}, sys.stdout)
        return
    rounding, args = precision_of(args)
    materialised, half_split = False, False
    while args[0].startswith("--"):
        if args[0] == "--materialised":
            materialised, args = True, args[1:]
        elif args[0] == "--half-split":
            half_split, args = True, args[1:]
        else:
            raise ValueError("unknown option " + args[0])
    folder = args[0]
    tokens = [int(t) for t in args[1].split(",") if t]
    generate = int(args[2]) if len(args) > 2 else 0
    model = GlmDecoder(folder, rounding, materialised, half_split)
    logits = model.logits(tokens)
    routes, token_bytes = model.routes, model.token_bytes
    greedy, margins = continue_greedily(model.logits, tokens, logits[-1], generate)
    json.dump({"logits": logits.tolist(), "greedy": greedy, "margins": margins, "routes": routes, "mlp_bytes": token_bytes},
              sys.stdout)


if __name__ == "__main__":
    main()
