#!/usr/bin/env python3
"""A plain float64 forward pass of Gemma 4's text model over a model folder, as an independent
check, written from the model's description: two head geometries by layer type, per-head norms
of queries and keys (and of values, without a weight), softmax scale 1, norms before and after
attention and the MLP, GeGLU, per-layer inputs, layers that read an earlier layer's keys and
values, layer scalars and soft-capped logits of the tied head; and the 26B's full layers whose
values are their keys' projection, and experts beside the dense MLP.

And its image encoder: patches through a linear layer plus the column's and the row's rows of
the position tables, layers normed as the text model's with two-dimensional rotary positions
(a head's first half by column, its second by row), 3 × 3 mean pooling times the square root
of the width, standardisation, and the projection; the text model takes its rows in place of
the image tokens' embeddings, and each run of image tokens sees all of itself.

Usage: gemma4_reference.py [--precision bf16] [--image PIXELS] FOLDER TOKENS [GENERATE [FIRST]]
  as qwen3_reference.py, whose safetensors reader, dequantisation and bf16 rounding it uses.
  PIXELS  a JSON file {"height", "width", "pixels"}: a prepared image, channels × rows ×
          columns, whose rows replace the embeddings of the prompt's image tokens in order
Prints JSON: {"logits": [[...] for every prompt position from FIRST (0)], "greedy": [ids],
"margins": [...]}.

       gemma4_reference.py --vision FOLDER PIXELS
Prints JSON: {"rows": [[...]]}, the encoder's and projection's rows, one per pooled block.
"""
import json
import math
import os
import sys

import numpy as np

from qwen3_reference import continue_greedily, dequantise, exact, linear_weight, load_weights, precision_of, rms_norm


def gelu_tanh(x):
    return 0.5 * x * (1.0 + np.tanh(math.sqrt(2.0 / math.pi) * (x + 0.044715 * x ** 3)))


def rotate(x, positions, theta, rotated):
    """Turns the pairs (i, i + d/2) of every head of x [tokens, heads, d] by p / θ^(2i/d) for
    i < rotated; the other pairs stay."""
    d = x.shape[-1]
    half = d // 2
    inverse = np.where(np.arange(half) < rotated, theta ** (-2.0 * np.arange(half) / d), 0.0)
    angles = positions[:, None].astype(np.float64) * inverse[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]
    first, second = x[..., :half], x[..., half:]
    return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)


def stacked_weights(tensors, name, count, quantization):
    """Each expert's matrix from a tensor that stacks them on its first axis."""
    weight = tensors[name + ".weight"]
    if name + ".scales" not in tensors:
        return list(weight)
    module = quantization.get(name, quantization)
    return [dequantise(weight[e], tensors[name + ".scales"][e], tensors[name + ".biases"][e], module)
            for e in range(count)]


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


class Gemma4:
    def __init__(self, folder, rounding=exact):
        self.round = rounding
        with open(os.path.join(folder, "config.json")) as f:
            top = json.load(f)
        c = top.get("text_config", top)
        quantization = top.get("quantization") or {}
        tensors = load_weights(folder)
        prefix = next(p for p in ("model.language_model.", "language_model.model.", "model.")
                      if p + "embed_tokens.weight" in tensors)

        def linear(name):
            return linear_weight(tensors, prefix + name, quantization)

        self.eps = c["rms_norm_eps"]
        self.hidden = c["hidden_size"]
        self.heads = c["num_attention_heads"]
        kv_heads = c["num_key_value_heads"]
        self.kv_heads = {"sliding_attention": kv_heads,
                         "full_attention": c.get("num_global_key_value_heads") or kv_heads}
        k_eq_v = c.get("attention_k_eq_v", False)
        self.moe = c.get("enable_moe_block", False)
        if self.moe:
            self.experts, self.top = c["num_experts"], c["top_k_experts"]
        self.window = c["sliding_window"]
        self.cap = c.get("final_logit_softcapping") or 0.0
        self.per_layer = c.get("hidden_size_per_layer_input") or 0
        self.types = c["layer_types"]
        self.bidirectional = c.get("use_bidirectional_attention") == "vision"
        self.image_token = top.get("image_token_id")
        layers = c["num_hidden_layers"]
        first_shared = layers - c.get("num_kv_shared_layers", 0)
        self.rope = {}
        for kind, rope in c["rope_parameters"].items():
            d = c["head_dim"] if kind == "sliding_attention" else c.get("global_head_dim", c["head_dim"])
            fraction = rope.get("partial_rotary_factor", 1.0) if rope.get("rope_type") == "proportional" else 1.0
            self.rope[kind] = (d, rope["rope_theta"], round(fraction * d / 2))
        self.embedding = linear("embed_tokens")
        self.norm = tensors[prefix + "norm.weight"]
        if self.per_layer:
            self.per_layer_table = linear("embed_tokens_per_layer")
            self.per_layer_projection = linear("per_layer_model_projection")
            self.per_layer_norm = tensors[prefix + "per_layer_projection_norm.weight"]
        self.layers = []
        for i in range(layers):
            p = "layers.%d." % i
            kind = self.types[i]
            # A shared layer reads the last layer of its kind before the shared ones.
            source = i if i < first_shared else max(j for j in range(first_shared) if self.types[j] == kind)
            layer = {
                "kind": kind, "source": source,
                "norms": {n: tensors[prefix + p + n + ".weight"] for n in (
                    "input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                    "post_feedforward_layernorm")},
                "q": linear(p + "self_attn.q_proj"), "o": linear(p + "self_attn.o_proj"),
                "q_norm": tensors[prefix + p + "self_attn.q_norm.weight"],
                "gate": linear(p + "mlp.gate_proj"), "up": linear(p + "mlp.up_proj"),
                "down": linear(p + "mlp.down_proj"),
                "scalar": float(tensors[prefix + p + "layer_scalar"].reshape(-1)[0]),
            }
            if source == i:
                # With k_eq_v, a full layer's values are its raw key projection.
                value = "self_attn.k_proj" if k_eq_v and kind == "full_attention" else "self_attn.v_proj"
                layer.update(k=linear(p + "self_attn.k_proj"), v=linear(p + value),
                             k_norm=tensors[prefix + p + "self_attn.k_norm.weight"])
            if self.moe:
                for n in ("pre_feedforward_layernorm_2", "post_feedforward_layernorm_1", "post_feedforward_layernorm_2"):
                    layer["norms"][n] = tensors[prefix + p + n + ".weight"]
                layer.update(router=linear(p + "router.proj"), router_scale=tensors[prefix + p + "router.scale"],
                             expert_scale=tensors[prefix + p + "router.per_expert_scale"],
                             experts={n: stacked_weights(tensors, prefix + p + "experts.switch_glu." + n, self.experts,
                                                         quantization)
                                      for n in ("gate_proj", "up_proj", "down_proj")})
            if self.per_layer:
                layer.update(pl_gate=linear(p + "per_layer_input_gate"), pl_projection=linear(p + "per_layer_projection"),
                             pl_norm=tensors[prefix + p + "post_per_layer_input_norm.weight"])
            self.layers.append(layer)

    def logits(self, tokens, image_rows=None):
        r = self.round
        n = len(tokens)
        ids = np.array(tokens)
        positions = np.arange(n)
        x = r(self.embedding[ids] * math.sqrt(self.hidden))
        images = np.zeros(n, dtype=bool)
        if image_rows is not None:
            # The image tokens take the encoder's rows as they are, and the per-layer row of
            # token 0.
            images = ids == self.image_token
            x[images] = r(image_rows)
            ids = np.where(images, 0, ids)
        # Each run of image tokens, numbered from 1 (0: text), sees all of itself.
        runs = np.cumsum(images & ~np.concatenate([[False], images[:-1]])) * images
        same_run = (runs[None, :] == runs[:, None]) & (runs[:, None] > 0) & self.bidirectional
        if self.per_layer:
            count, width = len(self.layers), self.per_layer
            projected = r(x @ self.per_layer_projection.T) / math.sqrt(self.hidden)
            projected = r(rms_norm(projected.reshape(n, count, width), self.per_layer_norm, self.eps))
            table = self.per_layer_table[ids].reshape(n, count, width) * math.sqrt(width)
            per_layer_inputs = r((projected + table) / math.sqrt(2.0))
        cache = {}
        for index, layer in enumerate(self.layers):
            d, theta, rotated = self.rope[layer["kind"]]
            visible = positions[None, :] <= positions[:, None]
            if layer["kind"] == "sliding_attention":
                visible &= positions[None, :] > positions[:, None] - self.window
            visible |= same_run
            mask = np.where(visible, 0.0, -np.inf)
            norms = layer["norms"]
            h = r(rms_norm(x, norms["input_layernorm"], self.eps))
            q = r(h @ layer["q"].T).reshape(n, self.heads, d)
            q = r(rotate(r(rms_norm(q, layer["q_norm"], self.eps)), positions, theta, rotated))
            kv_heads = self.kv_heads[layer["kind"]]
            if layer["source"] == index:
                k = r(h @ layer["k"].T).reshape(n, kv_heads, d)
                v = r(h @ layer["v"].T).reshape(n, kv_heads, d)
                k = r(rotate(r(rms_norm(k, layer["k_norm"], self.eps)), positions, theta, rotated))
                v = r(rms_norm(v, 1.0, self.eps))
                cache[index] = (k, v)
            k, v = cache[layer["source"]]
            group = self.heads // kv_heads
            out = np.empty((n, self.heads, d))
            for head in range(self.heads):
                scores = q[:, head, :] @ k[:, head // group, :].T + mask
                scores = np.exp(scores - scores.max(axis=1, keepdims=True))
                scores /= scores.sum(axis=1, keepdims=True)
                out[:, head, :] = scores @ v[:, head // group, :]
            attention = r(r(out).reshape(n, -1) @ layer["o"].T)
            x = r(x + r(rms_norm(attention, norms["post_attention_layernorm"], self.eps)))
            h = r(rms_norm(x, norms["pre_feedforward_layernorm"], self.eps))
            hidden = r(gelu_tanh(r(h @ layer["gate"].T)) * r(h @ layer["up"].T))
            mlp = r(hidden @ layer["down"].T)
            if self.moe:
                mlp = r(rms_norm(mlp, norms["post_feedforward_layernorm_1"], self.eps))
                mlp = r(mlp + r(rms_norm(self.experts_block(layer, x), norms["post_feedforward_layernorm_2"], self.eps)))
            x = r(x + r(rms_norm(mlp, norms["post_feedforward_layernorm"], self.eps)))
            if self.per_layer:
                gated = r(gelu_tanh(r(x @ layer["pl_gate"].T)) * per_layer_inputs[:, index, :])
                projection = r(gated @ layer["pl_projection"].T)
                x = r(x + r(rms_norm(projection, layer["pl_norm"], self.eps)))
            x = r(x * layer["scalar"])
        logits = r(r(rms_norm(x, self.norm, self.eps)) @ self.embedding.T)
        if self.cap:
            logits = r(self.cap * np.tanh(logits / self.cap))
        return logits


    def experts_block(self, layer, x):
        """Routed on the state normed without a weight, divided by the square root of its
        width and scaled: the top experts of a softmax, renormalised and scaled each by its
        own factor, over the state normed for them, summed as GeGLU MLPs."""
        r = self.round
        routed = r(rms_norm(x, 1.0, self.eps) / math.sqrt(self.hidden) * layer["router_scale"])
        probabilities = softmax(r(routed @ layer["router"].T))
        h = r(rms_norm(x, layer["norms"]["pre_feedforward_layernorm_2"], self.eps))
        experts = layer["experts"]
        out = np.zeros_like(x)
        for t in range(x.shape[0]):
            chosen = np.argsort(-probabilities[t], kind="stable")[:self.top]
            weights = probabilities[t, chosen] / probabilities[t, chosen].sum() * layer["expert_scale"][chosen]
            for e, w in zip(chosen, weights):
                hidden = r(gelu_tanh(r(h[t] @ experts["gate_proj"][e].T)) * r(h[t] @ experts["up_proj"][e].T))
                out[t] += w * r(hidden @ experts["down_proj"][e].T)
        return r(out)


def vision_rows(folder, image):
    """The encoder's rows of a prepared image, every sum in float64."""
    with open(os.path.join(folder, "config.json")) as f:
        top = json.load(f)
    v = top["vision_config"]
    tensors = load_weights(folder)
    p = "model.vision_tower."
    eps, patch, pool = v["rms_norm_eps"], v["patch_size"], v["pooling_kernel_size"]
    heads, d = v["num_attention_heads"], v["head_dim"]
    height, width = image["height"], image["width"]
    pixels = np.array(image["pixels"], dtype=np.float64).reshape(3, height, width)
    rows, cols = height // patch, width // patch
    n = rows * cols
    # Each patch's pixels by row, column and channel.
    patches = pixels.reshape(3, rows, patch, cols, patch).transpose(1, 3, 2, 4, 0).reshape(n, -1)
    x = patches @ tensors[p + "patch_embedder.input_proj.weight"].T
    table = tensors[p + "patch_embedder.position_embedding_table"]
    row_of, col_of = np.divmod(np.arange(n), cols)
    x = x + table[0][col_of] + table[1][row_of]
    theta = v["rope_parameters"]["rope_theta"]

    def rotate_2d(t):
        half = d // 2
        quarter = half // 2
        return np.concatenate([rotate(t[..., :half], col_of, theta, quarter), rotate(t[..., half:], row_of, theta, quarter)],
                              axis=-1)

    for i in range(v["num_hidden_layers"]):
        l = p + "encoder.layers.%d." % i

        def w(name):
            return tensors[l + name + ".weight"]

        h = rms_norm(x, w("input_layernorm"), eps)
        q = rotate_2d(rms_norm((h @ w("self_attn.q_proj").T).reshape(n, heads, d), w("self_attn.q_norm"), eps))
        k = rotate_2d(rms_norm((h @ w("self_attn.k_proj").T).reshape(n, heads, d), w("self_attn.k_norm"), eps))
        values = rms_norm((h @ w("self_attn.v_proj").T).reshape(n, heads, d), 1.0, eps)
        out = np.empty((n, heads, d))
        for head in range(heads):
            out[:, head] = softmax(q[:, head] @ k[:, head].T) @ values[:, head]
        x = x + rms_norm(out.reshape(n, -1) @ w("self_attn.o_proj").T, w("post_attention_layernorm"), eps)
        h = rms_norm(x, w("pre_feedforward_layernorm"), eps)
        mlp = (gelu_tanh(h @ w("mlp.gate_proj").T) * (h @ w("mlp.up_proj").T)) @ w("mlp.down_proj").T
        x = x + rms_norm(mlp, w("post_feedforward_layernorm"), eps)
    grid = x.reshape(rows // pool, pool, cols // pool, pool, -1)
    pooled = grid.mean(axis=(1, 3)).reshape(-1, x.shape[-1]) * math.sqrt(v["hidden_size"])
    if v.get("standardize"):
        pooled = (pooled - tensors[p + "std_bias"]) * tensors[p + "std_scale"]
    return rms_norm(pooled, 1.0, eps) @ tensors["model.embed_vision.embedding_projection.weight"].T


def main():
    if sys.argv[1] == "--vision":
        with open(sys.argv[3]) as f:
            json.dump({"rows": vision_rows(sys.argv[2], json.load(f)).tolist()}, sys.stdout)
        return
    rounding, args = precision_of(sys.argv[1:])
    image_rows = None
    if args[0] == "--image":
        with open(args[1]) as f:
            image = json.load(f)
        args = args[2:]
        image_rows = vision_rows(args[0], image)
    folder = args[0]
    tokens = [int(t) for t in args[1].split(",") if t]
    generate = int(args[2]) if len(args) > 2 else 0
    first = int(args[3]) if len(args) > 3 else 0
    model = Gemma4(folder, rounding)
    logits = model.logits(tokens, image_rows)
    greedy, margins = continue_greedily(lambda sequence: model.logits(sequence, image_rows), tokens, logits[-1], generate)
    json.dump({"logits": logits[first:].tolist(), "greedy": greedy, "margins": margins}, sys.stdout)


if __name__ == "__main__":
    main()
