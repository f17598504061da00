#!/usr/bin/env python3
"""A plain float64 forward pass of the decoder families (Qwen3, Qwen3 MoE, Llama, Mistral,
Ministral 3, and the text model of a Mistral 3 folder) over a model folder, as an
independent check.

Usage: qwen3_reference.py [--precision bf16] FOLDER TOKENS [GENERATE [PIXELS]]
  --precision bf16  rounds to bf16 (nearest even), as the framework of the checkpoints computes:
            every product's inputs and output, norm, rotary output, residual, attention
            output, cache row and the logits; sums stay float64
  TOKENS    comma-separated prompt token ids
  GENERATE  how many tokens to continue greedily (default 0)
  PIXELS    a prepared image (see --vision) whose rows replace, in order, the embeddings of the
            prompt's image tokens (the config's image_token_index)
Prints JSON: {"logits": [[...] for every prompt position], "greedy": [ids], "routes": [[[experts]
for every position] for every sparse layer], "mlp_bytes": [the weight bytes of every layer's MLP
or chosen experts and router, for every position], "margins": [{"margin", "scale"}]}: for each
greedy token the gap between the two largest logits it was taken from, and max(1, |logits|).

       qwen3_reference.py --qwen-vision FOLDER PIXELS
  PIXELS  a prepared image as for --vision
Prints JSON: {"rows": [[...]]}, Qwen3-VL's merged rows, each followed by its DeepStack rows.

       qwen3_reference.py --rows FOLDER TOKENS ROWS
  ROWS  a JSON file {"image_token", "rows": [[...] for each image token: its row, then one for
        each DeepStack layer], "positions": [[time, row, column] for every token]}
Prints JSON: {"logits": [[...]]}.

       qwen3_reference.py --rope ROPE HEAD_DIM POSITIONS
  ROPE       the JSON of a "rope_parameters" object (with its rope_theta)
  POSITIONS  comma-separated positions
Prints JSON: {"cos": [[...]], "sin": [[...]], "query_scale": [...]} per position, cos and sin
times the attention factor.

       qwen3_reference.py --vision FOLDER PIXELS
  PIXELS  a JSON file {"height", "width", "pixels"}: a prepared image, channels × rows × columns
Prints JSON: {"embeddings": [[...]]}, the Pixtral encoder's and projector's rows, one per
merged 2 × 2 block of patches, row by row.
"""
import glob
import json
import math
import os
import struct
import sys

import numpy as np


# The stored bytes of every tensor read.
SIZES = {}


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
        elif dtype == "U8":
            value = np.frombuffer(raw, dtype=np.uint8)
        else:
            raise ValueError("unexpected dtype " + dtype)
        tensors[name] = value.reshape(shape)
        SIZES[name] = end - begin
    return tensors


def load_weights(folder):
    tensors = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.safetensors"))):
        tensors.update(read_safetensors(path))
    return tensors


def dequantise(weight, scales, biases, quantization):
    bits = quantization["bits"]
    group_size = quantization["group_size"]
    rows, words = weight.shape
    per_word = 32 // bits
    shifts = np.arange(per_word, dtype=np.uint32) * np.uint32(bits)
    q = (weight[:, :, None] >> shifts[None, None, :]) & np.uint32((1 << bits) - 1)
    q = q.reshape(rows, words * per_word).astype(np.float64)
    return q * np.repeat(scales, group_size, axis=1) + np.repeat(biases, group_size, axis=1)


def linear_weight(tensors, prefix, quantization):
    """The float64 matrix [out, in] of a linear layer, dequantised when it has scales; a
    module with an entry of its own in the quantisation takes its bits and group size."""
    weight = tensors[prefix + ".weight"]
    if prefix + ".scales" not in tensors:
        return weight
    module = quantization.get(prefix, quantization)
    return dequantise(weight, tensors[prefix + ".scales"], tensors[prefix + ".biases"], module)


def expert_weights(tensors, prefix, name, count, quantization):
    """Each expert's matrix: slices of MLX's stacked switch_mlp tensors, or the hub's own."""
    stacked = prefix + "switch_mlp." + name
    if stacked + ".weight" not in tensors:
        return [linear_weight(tensors, prefix + "experts.%d.%s" % (e, name), quantization) for e in range(count)]
    weight = tensors[stacked + ".weight"]
    if stacked + ".scales" not in tensors:
        return list(weight)
    scales, biases = tensors[stacked + ".scales"], tensors[stacked + ".biases"]
    module = quantization.get(stacked, quantization)
    return [dequantise(weight[e], scales[e], biases[e], module) for e in range(count)]


def tensor_bytes(sizes, prefix, share=1):
    return sum(sizes[prefix + part] for part in (".weight", ".scales", ".biases") if prefix + part in sizes) // share


def bf16(x):
    """x rounded to the nearest bf16 (8 significant bits), ties to even, from float64 itself."""
    x = np.asarray(x, dtype=np.float64)
    _, exponent = np.frexp(x)
    spacing = np.ldexp(1.0, np.maximum(exponent - 1, -126) - 7)
    rounded = np.rint(x / spacing) * spacing
    return np.where(np.abs(rounded) > 3.3895313892515355e38, np.copysign(np.inf, x), rounded)


def exact(x):
    return x


def rms_norm(x, weight, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * weight


def yarn_scale(factor, m):
    return 1.0 if factor <= 1 else 0.1 * m * math.log(factor) + 1.0


class Rotary:
    """Inverse frequencies and the cos/sin factor, written out from each scheme's definition."""

    def __init__(self, rope, head_dim, max_positions):
        theta = rope.get("rope_theta", 1000000.0)
        kind = rope.get("rope_type", rope.get("type", "default"))
        half = head_dim // 2
        inverse = theta ** (-np.arange(half, dtype=np.float64) * 2.0 / head_dim)
        original = rope.get("original_max_position_embeddings", max_positions)
        factor = rope.get("factor", 1.0)
        self.attention = 1.0
        if kind == "llama3":
            low, high = rope["low_freq_factor"], rope["high_freq_factor"]
            out = []
            for f in inverse:
                wavelength = 2 * math.pi / f
                if wavelength < original / high:
                    out.append(f)
                elif wavelength > original / low:
                    out.append(f / factor)
                else:
                    smooth = (original / wavelength - low) / (high - low)
                    out.append((1 - smooth) * f / factor + smooth * f)
            inverse = np.array(out)
        elif kind == "yarn":
            def dim_of(rotations):
                return head_dim * math.log(original / (rotations * 2 * math.pi)) / (2 * math.log(theta))
            low, high = dim_of(rope.get("beta_fast", 32)), dim_of(rope.get("beta_slow", 1))
            if rope.get("truncate", True):
                low, high = math.floor(low), math.ceil(high)
            low, high = max(low, 0), min(high, head_dim - 1)
            if low == high:
                high += 0.001
            keep = 1 - np.clip((np.arange(half) - low) / (high - low), 0, 1)
            inverse = inverse / factor * (1 - keep) + inverse * keep
            mscale, all_dim = rope.get("mscale"), rope.get("mscale_all_dim")
            if rope.get("attention_factor"):
                self.attention = rope["attention_factor"]
            elif mscale and all_dim:
                self.attention = yarn_scale(factor, mscale) / yarn_scale(factor, all_dim)
            else:
                self.attention = yarn_scale(factor, 1)
        elif kind != "default":
            raise ValueError("unknown rope type " + kind)
        self.inverse = inverse
        self.beta = rope.get("llama_4_scaling_beta", 0.0)
        # Interleaved multimodal sections: frequency i takes the row when i = 1 (mod 3) and
        # i < 3·rows, the column when i = 2 (mod 3) and i < 3·columns, else the time.
        sections = rope.get("mrope_section") or [half, 0, 0]
        self.axes = np.array([1 if i % 3 == 1 and i < 3 * sections[1] else 2 if i % 3 == 2 and i < 3 * sections[2]
                              else 0 for i in range(half)])
        self.original = original

    def tables(self, positions):
        """positions: [tokens], or [tokens, 3] of (time, row, column)."""
        if positions.ndim == 2:
            angles = positions[:, self.axes].astype(np.float64) * self.inverse[None, :]
            return np.cos(angles) * self.attention, np.sin(angles) * self.attention
        angles = positions[:, None].astype(np.float64) * self.inverse[None, :]
        return np.cos(angles) * self.attention, np.sin(angles) * self.attention

    def query_scale(self, positions):
        return 1 + self.beta * np.log(1 + np.floor(positions / self.original))

    def apply(self, x, positions):
        """Rotates the two halves of every head of x [tokens, heads, dim]."""
        half = x.shape[-1] // 2
        cos, sin = self.tables(positions)
        cos, sin = cos[:, None, :], sin[:, None, :]
        first, second = x[..., :half], x[..., half:]
        return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)


class Decoder:
    def __init__(self, folder, rounding=exact):
        self.round = rounding
        with open(os.path.join(folder, "config.json")) as f:
            top = json.load(f)
        tensors = load_weights(folder)
        c = top.get("text_config", top) if top.get("model_type") in ("mistral3", "qwen3_vl") else top
        quantization = top.get("quantization") or {}

        def linear(prefix):
            return linear_weight(tensors, prefix, quantization)

        prefix, head_prefix = "model.", ""
        for candidate in ("model.", "language_model.model.", "model.language_model."):
            if candidate + "embed_tokens.weight" in tensors:
                prefix = candidate
                head_prefix = "language_model." if candidate == "language_model.model." else ""
                break
        self.eps = c["rms_norm_eps"]
        self.heads = c["num_attention_heads"]
        self.kv_heads = c["num_key_value_heads"]
        self.head_dim = c.get("head_dim") or c["hidden_size"] // self.heads
        rope = dict(c.get("rope_parameters") or c.get("rope_scaling") or {})
        rope.setdefault("rope_theta", c.get("rope_theta", 1000000.0))
        self.rotary = Rotary(rope, self.head_dim, c["max_position_embeddings"])
        window = c.get("sliding_window") if c["model_type"] != "qwen3" else None
        types = c.get("layer_types") or ["sliding_attention"] * c["num_hidden_layers"]
        self.embedding = linear(prefix + "embed_tokens")
        tied = c.get("tie_word_embeddings") or top.get("tie_word_embeddings")
        if tied or head_prefix + "lm_head.weight" not in tensors:
            self.head = self.embedding
        else:
            self.head = linear(head_prefix + "lm_head")
        self.norm = tensors[prefix + "norm.weight"]
        self.layers = []
        self.experts = c.get("num_experts", 0)
        self.top = c.get("num_experts_per_tok", 0)
        self.norm_top = c.get("norm_topk_prob", False)
        dense_layers = c.get("mlp_only_layers", [])
        step = c.get("decoder_sparse_step", 1)
        for i in range(c["num_hidden_layers"]):
            p = prefix + "layers.%d." % i
            if self.experts and i not in dense_layers and (i + 1) % step == 0:
                mlp = {"router": linear(p + "mlp.gate")}
                for name in ("gate_proj", "up_proj", "down_proj"):
                    mlp[name] = expert_weights(tensors, p + "mlp.", name, self.experts, quantization)
                stacked = p + "mlp.switch_mlp.gate_proj.weight" in tensors
                mlp["bytes"] = [sum(tensor_bytes(SIZES, p + "mlp.switch_mlp." + n, self.experts) if stacked
                                    else tensor_bytes(SIZES, p + "mlp.experts.%d.%s" % (e, n))
                                    for n in ("gate_proj", "up_proj", "down_proj")) for e in range(self.experts)]
                mlp["router_bytes"] = tensor_bytes(SIZES, p + "mlp.gate")
            else:
                mlp = {"gate": linear(p + "mlp.gate_proj"), "up": linear(p + "mlp.up_proj"),
                       "down": linear(p + "mlp.down_proj"),
                       "bytes": sum(tensor_bytes(SIZES, p + "mlp." + n) for n in ("gate_proj", "up_proj", "down_proj"))}
            self.layers.append({
                "mlp": mlp,
                "input_norm": tensors[p + "input_layernorm.weight"],
                "post_norm": tensors[p + "post_attention_layernorm.weight"],
                "q_norm": tensors.get(p + "self_attn.q_norm.weight"),
                "k_norm": tensors.get(p + "self_attn.k_norm.weight"),
                "q": linear(p + "self_attn.q_proj"),
                "k": linear(p + "self_attn.k_proj"),
                "v": linear(p + "self_attn.v_proj"),
                "o": linear(p + "self_attn.o_proj"),
                "window": window if window and types[i] == "sliding_attention" else None,
            })

    def experts_block(self, mlp, h):
        """The sparse block: softmax over all experts, the top ones (ties to the lower index),
        their SwiGLU outputs summed by those weights. Notes each token's experts and bytes."""
        probabilities = h @ mlp["router"].T
        probabilities = np.exp(probabilities - probabilities.max(axis=1, keepdims=True))
        probabilities /= probabilities.sum(axis=1, keepdims=True)
        out = np.zeros_like(h)
        routes = []
        for t in range(h.shape[0]):
            chosen = np.argsort(-probabilities[t], kind="stable")[:self.top]
            weights = probabilities[t, chosen]
            if self.norm_top:
                weights = weights / weights.sum()
            for e, w in zip(chosen, weights):
                gate = h[t] @ mlp["gate_proj"][e].T
                up = h[t] @ mlp["up_proj"][e].T
                out[t] += w * (((gate / (1.0 + np.exp(-gate))) * up) @ mlp["down_proj"][e].T)
            routes.append([int(e) for e in chosen])
            self.token_bytes[t] += mlp["router_bytes"] + sum(mlp["bytes"][e] for e in chosen)
        self.routes.append(routes)
        return out

    def logits(self, tokens, image_token=None, image_rows=None, rotary_positions=None, deepstack=()):
        """Logits [len(tokens), vocab] after every position of the sequence. rotary_positions:
        [tokens, 3] on an image's grid; deepstack[k]: rows added at the image tokens after
        layer k."""
        r = self.round
        n = len(tokens)
        self.routes = []
        self.token_bytes = [0] * n
        positions = np.arange(n)
        if rotary_positions is None:
            rotary_positions = positions
        x = r(self.embedding[np.array(tokens)])
        images = np.array(tokens) == image_token
        if image_rows is not None:
            x[images] = r(image_rows)
        group = self.heads // self.kv_heads
        query_scale = self.rotary.query_scale(positions)[:, None, None]
        for index, layer in enumerate(self.layers):
            visible = positions[None, :] <= positions[:, None]
            if layer["window"]:
                visible &= positions[None, :] > positions[:, None] - layer["window"]
            mask = np.where(visible, 0.0, -np.inf)
            h = r(rms_norm(x, layer["input_norm"], self.eps))
            q = r(h @ layer["q"].T).reshape(n, self.heads, self.head_dim)
            k = r(h @ layer["k"].T).reshape(n, self.kv_heads, self.head_dim)
            v = r(h @ layer["v"].T).reshape(n, self.kv_heads, self.head_dim)
            if layer["q_norm"] is not None:
                q = r(rms_norm(q, layer["q_norm"], self.eps))
                k = r(rms_norm(k, layer["k_norm"], self.eps))
            q = r(self.rotary.apply(q, rotary_positions) * query_scale)
            # The cache holds the rotated keys and the values.
            k = r(self.rotary.apply(k, rotary_positions))
            out = np.empty((n, self.heads, self.head_dim))
            for head in range(self.heads):
                kv = head // group
                scores = q[:, head, :] @ k[:, kv, :].T / np.sqrt(self.head_dim) + mask
                scores = np.exp(scores - scores.max(axis=1, keepdims=True))
                scores /= scores.sum(axis=1, keepdims=True)
                out[:, head, :] = scores @ v[:, kv, :]
            out = r(out)
            x = r(x + r(out.reshape(n, -1) @ layer["o"].T))
            h = r(rms_norm(x, layer["post_norm"], self.eps))
            mlp = layer["mlp"]
            if "router" in mlp:
                x = r(x + r(self.experts_block(mlp, h)))
                continue
            gate = r(h @ mlp["gate"].T)
            hidden = r((gate / (1.0 + np.exp(-gate))) * r(h @ mlp["up"].T))
            x = r(x + r(hidden @ mlp["down"].T))
            for t in range(n):
                self.token_bytes[t] += mlp["bytes"]
            if index < len(deepstack):
                x[images] += r(deepstack[index])
        return r(r(rms_norm(x, self.norm, self.eps)) @ self.head.T)


def gelu(x):
    return 0.5 * x * (1.0 + np.vectorize(math.erf)(x / math.sqrt(2.0)))


def vision_embeddings(folder, image):
    """Pixtral written out from its definition: every sum in float64."""
    with open(os.path.join(folder, "config.json")) as f:
        top = json.load(f)
    v, text = top["vision_config"], top["text_config"]
    tensors = load_weights(folder)
    height, width = image["height"], image["width"]
    pixels = np.array(image["pixels"], dtype=np.float64).reshape(3, height, width)
    p = v["patch_size"]
    rows, cols = height // p, width // p
    conv = tensors["vision_tower.patch_conv.weight"]
    if conv.shape[-1] == 3:
        conv = conv.transpose(0, 3, 1, 2)
    patches = pixels.reshape(3, rows, p, cols, p).transpose(1, 3, 0, 2, 4).reshape(rows * cols, -1)
    x = patches @ conv.reshape(conv.shape[0], -1).T
    x = rms_norm(x, tensors["vision_tower.ln_pre.weight"], 1e-5)
    heads, dim = v["num_attention_heads"], v.get("head_dim") or v["hidden_size"] // v["num_attention_heads"]
    freqs = 1.0 / v.get("rope_theta", 10000.0) ** (np.arange(0, dim, 2, dtype=np.float64) / dim)
    r, c = np.divmod(np.arange(rows * cols), cols)
    angles = np.concatenate([np.outer(r, freqs[0::2]), np.outer(c, freqs[1::2])], axis=1)
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]

    def rotate(t):
        first, second = t[..., :dim // 2], t[..., dim // 2:]
        return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)

    n = rows * cols
    for i in range(v["num_hidden_layers"]):
        l = "vision_tower.transformer.layers.%d." % i
        h = rms_norm(x, tensors[l + "attention_norm.weight"], 1e-5)
        q = rotate((h @ tensors[l + "attention.q_proj.weight"].T).reshape(n, heads, dim))
        k = rotate((h @ tensors[l + "attention.k_proj.weight"].T).reshape(n, heads, dim))
        values = (h @ tensors[l + "attention.v_proj.weight"].T).reshape(n, heads, dim)
        out = np.empty((n, heads, dim))
        for head in range(heads):
            scores = q[:, head] @ k[:, head].T / math.sqrt(dim)
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            out[:, head] = (scores / scores.sum(axis=1, keepdims=True)) @ values[:, head]
        x = x + out.reshape(n, -1) @ tensors[l + "attention.o_proj.weight"].T
        h = rms_norm(x, tensors[l + "ffn_norm.weight"], 1e-5)
        gate = h @ tensors[l + "feed_forward.gate_proj.weight"].T
        up = h @ tensors[l + "feed_forward.up_proj.weight"].T
        x = x + (gate / (1.0 + np.exp(-gate)) * up) @ tensors[l + "feed_forward.down_proj.weight"].T
    m = "multi_modal_projector."
    x = rms_norm(x, tensors[m + "norm.weight"], text["rms_norm_eps"])
    # torch's unfold of [channels, rows, cols] with a 2 × 2 kernel: channel-major blocks.
    grid = x.reshape(rows, cols, -1).transpose(2, 0, 1)
    d = grid.shape[0]
    blocks = grid.reshape(d, rows // 2, 2, cols // 2, 2).transpose(1, 3, 0, 2, 4).reshape(-1, d * 4)
    merged = blocks @ tensors[m + "patch_merger.merging_layer.weight"].T
    hidden = gelu(merged @ tensors[m + "linear_1.weight"].T)
    return hidden @ tensors[m + "linear_2.weight"].T


def layer_norm(x, weight, bias, eps=1e-6):
    mean = x.mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(((x - mean) ** 2).mean(axis=-1, keepdims=True) + eps) * weight + bias


def qwen_vision_rows(folder, image):
    """Qwen3-VL's encoder written out from its definition on the patch grid row by row; the
    merged rows (2 × 2 blocks, row by row), each followed by its DeepStack mergers' rows."""
    with open(os.path.join(folder, "config.json")) as f:
        v = json.load(f)["vision_config"]
    t = load_weights(folder)
    height, width = image["height"], image["width"]
    pixels = np.array(image["pixels"], dtype=np.float64).reshape(3, height, width)
    p, d = v["patch_size"], v["hidden_size"]
    rows, cols = height // p, width // p
    # Both frames of the time axis are the image.
    video = np.stack([pixels, pixels], axis=1)  # [channel][time][y][x]
    conv = t["model.visual.patch_embed.proj.weight"]
    patches = video.reshape(3, 2, rows, p, cols, p).transpose(2, 4, 0, 1, 3, 5).reshape(rows * cols, -1)
    x = patches @ conv.reshape(d, -1).T + t["model.visual.patch_embed.proj.bias"]
    side = int(round(math.sqrt(v["num_position_embeddings"])))
    table = t["model.visual.pos_embed.weight"].reshape(side, side, d)

    def interpolate(count, i):
        return 0.0 if count == 1 else i * (side - 1) / (count - 1)

    grid = np.zeros((rows, cols, d))
    for r in range(rows):
        y = interpolate(rows, r)
        y0 = int(math.floor(y)); y1 = min(side - 1, y0 + 1); fy = y - y0
        for c in range(cols):
            xx = interpolate(cols, c)
            x0 = int(math.floor(xx)); x1 = min(side - 1, x0 + 1); fx = xx - x0
            grid[r, c] = ((1 - fy) * (1 - fx) * table[y0, x0] + (1 - fy) * fx * table[y0, x1]
                          + fy * (1 - fx) * table[y1, x0] + fy * fx * table[y1, x1])
    x = x + grid.reshape(rows * cols, d)
    heads = v["num_heads"]
    dim = d // heads
    quarter = dim // 4
    inverse = 1.0 / 10000.0 ** (np.arange(quarter) * 2.0 / (dim // 2))
    r, c = np.divmod(np.arange(rows * cols), cols)
    angles = np.concatenate([np.outer(r, inverse), np.outer(c, inverse)], axis=1)
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]

    def rotate(q):
        first, second = q[..., :dim // 2], q[..., dim // 2:]
        return np.concatenate([first * cos - second * sin, second * cos + first * sin], axis=-1)

    def gelu_tanh(z):
        return 0.5 * z * (1.0 + np.tanh(math.sqrt(2.0 / math.pi) * (z + 0.044715 * z ** 3)))

    def groups(z):
        """Each 2 × 2 block of the grid as one row of four patches, blocks row by row."""
        return z.reshape(rows // 2, 2, cols // 2, 2, -1).transpose(0, 2, 1, 3, 4).reshape(rows * cols // 4, -1)

    def merger(prefix, z, norm_first):
        if norm_first:
            z = groups(layer_norm(z, t[prefix + "norm.weight"], t[prefix + "norm.bias"]))
        else:
            z = layer_norm(groups(z), t[prefix + "norm.weight"], t[prefix + "norm.bias"])
        z = gelu(z @ t[prefix + "linear_fc1.weight"].T + t[prefix + "linear_fc1.bias"])
        return z @ t[prefix + "linear_fc2.weight"].T + t[prefix + "linear_fc2.bias"]

    n = rows * cols
    deepstack = {}
    for i in range(v["depth"]):
        b = "model.visual.blocks.%d." % i
        h = layer_norm(x, t[b + "norm1.weight"], t[b + "norm1.bias"])
        qkv = (h @ t[b + "attn.qkv.weight"].T + t[b + "attn.qkv.bias"]).reshape(n, 3, heads, dim)
        q, k, values = rotate(qkv[:, 0]), rotate(qkv[:, 1]), qkv[:, 2]
        out = np.empty((n, heads, dim))
        for head in range(heads):
            scores = q[:, head] @ k[:, head].T / math.sqrt(dim)
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            out[:, head] = (scores / scores.sum(axis=1, keepdims=True)) @ values[:, head]
        x = x + out.reshape(n, -1) @ t[b + "attn.proj.weight"].T + t[b + "attn.proj.bias"]
        h = layer_norm(x, t[b + "norm2.weight"], t[b + "norm2.bias"])
        h = gelu_tanh(h @ t[b + "mlp.linear_fc1.weight"].T + t[b + "mlp.linear_fc1.bias"])
        x = x + h @ t[b + "mlp.linear_fc2.weight"].T + t[b + "mlp.linear_fc2.bias"]
        if i in v["deepstack_visual_indexes"]:
            k = v["deepstack_visual_indexes"].index(i)
            deepstack[k] = merger("model.visual.deepstack_merger_list.%d." % k, x, False)
    main = merger("model.visual.merger.", x, True)
    return np.concatenate([main] + [deepstack[k] for k in range(len(deepstack))], axis=1)


def rope_tables(rope, head_dim, positions):
    rotary = Rotary(rope, head_dim, rope.get("original_max_position_embeddings", 4096))
    positions = np.array(positions, dtype=np.float64)
    cos, sin = rotary.tables(positions)
    return {"cos": cos.tolist(), "sin": sin.tolist(), "query_scale": rotary.query_scale(positions).tolist()}


def decoder(folder, rounding):
    """The folder's family: GLM's latent attention has a reference of its own."""
    with open(os.path.join(folder, "config.json")) as f:
        if json.load(f).get("model_type") == "glm4_moe_lite":
            from glm_reference import GlmDecoder
            return GlmDecoder(folder, rounding)
    return Decoder(folder, rounding)


def precision_of(args):
    """The rounding that a leading "--precision bf16" asks for, and the other arguments."""
    if args[0] != "--precision":
        return exact, args
    if args[1] != "bf16":
        raise ValueError("unknown precision " + args[1])
    return bf16, args[2:]


def continue_greedily(logits_of, tokens, last, generate):
    """generate tokens taken greedily after tokens, whose last logits are last, with logits_of
    a sequence's logits; and for each the gap between its two largest logits, and their scale."""
    sequence = list(tokens)
    greedy, margins = [], []
    for _ in range(generate):
        token = int(np.argmax(last))
        greedy.append(token)
        top = np.sort(last)[-2:]
        margins.append({"margin": float(top[1] - top[0]), "scale": float(max(1.0, np.abs(last).max()))})
        sequence.append(token)
        last = logits_of(sequence)[-1]
    return greedy, margins


def main():
    if sys.argv[1] == "--resize":
        # Pillow's bicubic filter on each channel in float, clamped to the pixel range.
        from PIL import Image
        with open(sys.argv[2]) as f:
            image = json.load(f)
        height, width = int(sys.argv[3]), int(sys.argv[4])
        planes = np.array(image["pixels"], dtype=np.float32).reshape(3, image["height"], image["width"])
        out = [np.asarray(Image.fromarray(plane, mode="F").resize((width, height), Image.BICUBIC)) for plane in planes]
        json.dump({"pixels": np.clip(np.stack(out), 0, 255).reshape(-1).astype(np.float64).tolist()}, sys.stdout)
        return
    if sys.argv[1] == "--vision":
        with open(sys.argv[3]) as f:
            image = json.load(f)
        json.dump({"embeddings": vision_embeddings(sys.argv[2], image).tolist()}, sys.stdout)
        return
    if sys.argv[1] == "--qwen-vision":
        with open(sys.argv[3]) as f:
            image = json.load(f)
        json.dump({"rows": qwen_vision_rows(sys.argv[2], image).tolist()}, sys.stdout)
        return
    if sys.argv[1] == "--rows":
        # Given image rows (the main one, then one per DeepStack layer) and rotary positions.
        with open(sys.argv[4]) as f:
            given = json.load(f)
        model = Decoder(sys.argv[2])
        hidden = model.norm.shape[0]
        rows = np.array(given["rows"], dtype=np.float64).reshape(len(given["rows"]), -1, hidden)
        tokens = [int(t) for t in sys.argv[3].split(",")]
        logits = model.logits(tokens, given["image_token"], rows[:, 0], np.array(given["positions"]),
                              [rows[:, k] for k in range(1, rows.shape[1])])
        json.dump({"logits": logits.tolist()}, sys.stdout)
        return
    if sys.argv[1] == "--rope":
        positions = [int(p) for p in sys.argv[4].split(",")]
        json.dump(rope_tables(json.loads(sys.argv[2]), int(sys.argv[3]), positions), sys.stdout)
        return
    rounding, args = precision_of(sys.argv[1:])
    folder = args[0]
    tokens = [int(t) for t in args[1].split(",") if t]
    generate = int(args[2]) if len(args) > 2 else 0
    model = decoder(folder, rounding)
    image_token, image_rows = None, None
    if len(args) > 3:
        with open(args[3]) as f:
            image_rows = vision_embeddings(folder, json.load(f))
        with open(os.path.join(folder, "config.json")) as f:
            image_token = json.load(f)["image_token_index"]
    logits = model.logits(tokens, image_token, image_rows)
    routes, token_bytes = model.routes, model.token_bytes
    greedy, margins = continue_greedily(lambda sequence: model.logits(sequence, image_token, image_rows), tokens,
                                        logits[-1], generate)
    json.dump({"logits": logits.tolist(), "greedy": greedy, "margins": margins, "routes": routes, "mlp_bytes": token_bytes},
              sys.stdout)


if __name__ == "__main__":
    main()
