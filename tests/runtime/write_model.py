#!/usr/bin/env python3
"""Writes a tiny model folder of one of the decoder families with seeded random weights,
quantised here (MLX's affine scheme) independently of the C++ loader and writer.

Usage: write_model.py FOLDER KIND [--qwen-vocab]
  KIND  llama        Llama 3 style: hidden 64, 2 layers, 4/2 heads, untied head, llama3 rotary, 4-bit
        ministral3   YaRN over a 16-token original window with the query scale (beta 0.1), 8-bit
        sliding      Mistral with a sliding window of 8 on its first layer, 4-bit
        mistral3     the ministral3 text model inside a Mistral 3 vision folder, MLX names, with a
                     Pixtral encoder (width 32, 2 layers, 2 heads, patches of 14, images of at most
                     56 pixels) and its projector, in bf16; a byte-level tokenizer whose image
                     tokens and end token follow the 256 bytes, and a chat template in Mistral's
                     form that writes [IMG] for each image part
        qwen3        Qwen3 with query and key norms, 4-bit
        qwen3_vl     the same weights inside a Qwen3-VL folder (text_config, the hub's names,
                     interleaved multimodal rotary sections [2, 3, 3]) with its encoder in bf16
                     (width 32, 2 blocks, 2 heads, patches of 4, a 3 × 3 position table,
                     DeepStack after block 0), a preprocessor taking 16 × 16 pixels, and a
                     byte-level tokenizer whose Qwen tokens follow the 256 bytes with a chat
                     template in Qwen's form
        moe          Qwen3 MoE: 8 experts of width 32, top 2 renormalised, layer 0 dense through
                     mlp_only_layers, experts stacked as MLX's switch_mlp, the router at 8 bits
                     through its own quantisation entry and the rest at 4; every token sends
                     layer 1's router strongly to expert 3 and away from expert 6
        moe_hub      the same by the hub's per-expert names, without renormalising, experts 1
                     and 2 at 8 bits through their own entries
        glm          GLM-4.7 Flash (glm4_moe_lite), MLX names: hidden 64, 3 layers (0 dense), 4
                     heads, latent attention of query rank 16 and latent rank 32, 32 plain and 8
                     interleaved rotary dims a head, values of 8, embed_q and unembed_out
                     quantised per head; 8 experts of 32, top 2 by sigmoid scores with an F32
                     correction bias that always brings in expert 5, scaled by 1.8, and a shared
                     expert; a next-token prediction layer 3 past num_hidden_layers, 4-bit
        glm_hub      the same weights by the hub's names: kv_b_proj in bf16, experts one tensor
                     each, mlp_layer_types in place of first_k_dense_replace
        gemma4       Gemma 4's E-style text model inside a gemma4 folder: layers [s, s, f, s, s, f],
                     sliding heads of 16 (window 8, default rotary) and full ones of 32
                     (proportional rotary, a quarter of the pairs turning), the last 2 layers
                     sharing keys and values with double-wide MLPs, per-layer inputs of width 8,
                     a tied head soft-capped at 2 and random layer scalars; 4-bit where the
                     widths allow, bf16 elsewhere
        gemma4_moe   Gemma 4's 26B-style text model: the same layer types, 2 key-value heads on
                     sliding layers and 1 on full ones, whose values are their keys'
                     projection; 8 experts of 32, top 2, beside every layer's dense MLP, routed
                     by an 8-bit projection with scales of their input and of each expert; no
                     shared layers or per-layer inputs
        gemma4_vision  the gemma4 text model, its images seeing all of themselves, with Gemma 4's
                     encoder in bf16 (width 32, 2 layers, 2 heads of 16, patches of 4, pooled
                     3 × 3, standardised, 4 soft tokens an image: 24 × 24 pixels) and its
                     projection; a byte-level tokenizer whose image and turn tokens follow the
                     256 bytes (<|image> 256, <|image|> 257, <image|> 258), with a chat template
                     in Gemma's form
        gpt_oss      gpt-oss, MLX names: hidden 64, 4 layers alternating a sliding window of 4 and
                     full attention, 4/2 heads of 16 with biases and random sinks, YaRN 4 over 16
                     (not truncated); 8 experts of 32 with biases, top 2, in mxfp4, gate and up
                     split; the router and the rest 8-bit affine
        gpt_oss_hub  the same with each expert's gate and up in one stacked gate_up_proj, row
                     by row in turn (even rows the gate's)
  --sinks VALUE      (gpt_oss) every head's sink logit VALUE (a float, or -inf) in place of random ones
  --qwen-vocab       (qwen3_vl) Qwen's whole vocabulary of 151936 and its token ids (image pad
                     151655, end 151645) and no tokenizer files: for Qwen3's real ones
"""
import json
import os
import struct
import sys

import numpy as np

HIDDEN, INTERMEDIATE, LAYERS, HEADS, KV_HEADS, HEAD_DIM, VOCAB = 64, 128, 2, 4, 2, 16, 256
EXPERTS, EXPERT_WIDTH = 8, 32
VISION = {"model_type": "pixtral", "hidden_size": 32, "intermediate_size": 64, "num_hidden_layers": 2,
          "num_attention_heads": 2, "head_dim": 16, "image_size": 56, "patch_size": 14, "rope_theta": 10000.0,
          "num_channels": 3}
# The Mistral 3 folder's tokens after the 256 bytes.
SPECIAL = {"[IMG]": 256, "[IMG_BREAK]": 257, "[IMG_END]": 258, "</s>": 259}
# The Qwen folders' tokens after the 256 bytes, and a chat template in Qwen's form that writes
# an image part as the vision tokens around one pad.
QWEN_SPECIAL = {"<|im_start|>": 256, "<|im_end|>": 257, "<|vision_start|>": 258, "<|vision_end|>": 259,
                "<|image_pad|>": 260}
# The Gemma 4 vision folder's tokens after the 256 bytes, and a chat template in Gemma's form
# that writes an image part as <|image|>.
GEMMA_SPECIAL = {"<|image>": 256, "<|image|>": 257, "<image|>": 258, "<|turn>": 259, "<turn|>": 260}
GEMMA_TEMPLATE = (
    "{%- for message in messages %}"
    "{{ '<|turn>' + ('model' if message['role'] == 'assistant' else message['role']) + '\\n' }}"
    "{%- if message['content'] is string %}{{ message['content'] }}"
    "{%- else %}{%- for part in message['content'] %}"
    "{%- if part['type'] == 'image' %}<|image|>"
    "{%- elif part['type'] == 'text' %}{{ part['text'] }}{%- endif %}"
    "{%- endfor %}{%- endif %}{{ '<turn|>\\n' }}{%- endfor %}"
    "{%- if add_generation_prompt %}{{ '<|turn>model\\n' }}{%- endif %}")
QWEN_TEMPLATE = (
    "{%- for message in messages %}{{ '<|im_start|>' + message['role'] + '\\n' }}"
    "{%- if message['content'] is string %}{{ message['content'] }}"
    "{%- else %}{%- for part in message['content'] %}"
    "{%- if part['type'] == 'image' %}<|vision_start|><|image_pad|><|vision_end|>"
    "{%- elif part['type'] == 'text' %}{{ part['text'] }}{%- endif %}"
    "{%- endfor %}{%- endif %}{{ '<|im_end|>\\n' }}{%- endfor %}"
    "{%- if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{%- endif %}")
TEMPLATE = (
    "{%- for message in messages %}"
    "{%- if message['role'] == 'system' %}[SYSTEM_PROMPT]{{ message['content'] }}[/SYSTEM_PROMPT]"
    "{%- elif message['role'] == 'user' %}[INST]"
    "{%- if message['content'] is string %}{{ message['content'] }}"
    "{%- else %}{%- for block in message['content'] %}"
    "{%- if block['type'] == 'text' %}{{ block['text'] }}"
    "{%- elif block['type'] in ['image', 'image_url'] %}[IMG]{%- endif %}"
    "{%- endfor %}{%- endif %}[/INST]"
    "{%- elif message['role'] == 'assistant' %}{{ message['content'] }}</s>"
    "{%- elif message['role'] == 'tool' %}[TOOL_RESULTS]{{ message['content'] }}[/TOOL_RESULTS]"
    "{%- endif %}{%- endfor %}")


def bytes_to_unicode():
    """The byte-level pre-tokenizer's printable stand-in for each byte (reference_tokenizer.py
    reads its request at import, so it is not imported here)."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


def write_tokenizer(folder, special=SPECIAL, eos="</s>", template=TEMPLATE):
    vocab = {c: b for b, c in bytes_to_unicode().items()}
    vocab.update(special)
    added = [{"id": i, "content": t, "special": True, "lstrip": False, "rstrip": False, "single_word": False,
              "normalized": False} for t, i in special.items()]
    tokenizer = {"version": "1.0", "added_tokens": added, "normalizer": None,
                 "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
                                   "use_regex": True},
                 "post_processor": None,
                 "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
                 "model": {"type": "BPE", "ignore_merges": False, "vocab": vocab, "merges": []}}
    with open(os.path.join(folder, "tokenizer.json"), "w") as f:
        json.dump(tokenizer, f)
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump({"eos_token": eos}, f)
    with open(os.path.join(folder, "chat_template.jinja"), "w") as f:
        f.write(template)


def bf16_bits(x):
    """float64 → bf16 bit patterns, rounded to nearest even."""
    u = np.asarray(x, dtype=np.float32).view(np.uint32).astype(np.uint64)
    return ((u + 0x7FFF + ((u >> 16) & 1)) >> 16).astype(np.uint16)


def quantise(w, bits, group):
    """MLX affine quantisation: per group, scale = (max - min) / levels, bias = min."""
    rows, cols = w.shape
    g = w.reshape(rows, cols // group, group)
    low, high = g.min(axis=2), g.max(axis=2)
    levels = (1 << bits) - 1
    # The scales and biases are stored in bf16, so the codes are taken against the stored ones.
    scale = bf16_bits(np.maximum((high - low) / levels, 1e-8))
    bias = bf16_bits(low)
    s = (scale.astype(np.uint32) << 16).view(np.float32).astype(np.float64)
    b = (bias.astype(np.uint32) << 16).view(np.float32).astype(np.float64)
    q = np.clip(np.rint((g - b[:, :, None]) / s[:, :, None]), 0, levels).astype(np.uint32)
    q = q.reshape(rows, cols)
    per_word = 32 // bits
    q = q.reshape(rows, cols // per_word, per_word)
    packed = np.zeros((rows, cols // per_word), dtype=np.uint32)
    for i in range(per_word):
        packed |= q[:, :, i] << np.uint32(i * bits)
    return packed, scale, bias


E2M1 = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0])


def quantise_mxfp4(w):
    """MXFP4: per group of 32 the power of two 2^(e - 127) that brings the largest |w| to at
    most 6, each value the nearest E2M1 code (sign in the top bit), eight codes to a word from
    the low nibble up."""
    rows, cols = w.shape
    g = w.reshape(rows, cols // 32, 32)
    top = np.maximum(np.abs(g).max(axis=2), 1e-30)
    exponent = np.clip(np.ceil(np.log2(top / 6.0)) + 127, 0, 254).astype(np.int64)
    scale = np.exp2(exponent.astype(np.float64) - 127)
    index = np.abs(np.abs(g)[..., None] / scale[:, :, None, None] - E2M1).argmin(axis=-1)
    codes = (index | np.where(g < 0, 8, 0)).reshape(rows, cols // 8, 8).astype(np.uint32)
    packed = np.zeros((rows, cols // 8), dtype=np.uint32)
    for i in range(8):
        packed |= codes[:, :, i] << np.uint32(4 * i)
    return packed, exponent.astype(np.uint8)


def write_gpt_oss(folder, kind, sinks):
    rng = np.random.default_rng(8)
    layers, heads, kv_heads, head_dim, experts, width = 4, 4, 2, 16, 8, 32
    bits, group = 8, 64
    types = ["sliding_attention", "full_attention"] * (layers // 2)
    quantization = {"group_size": group, "bits": bits}
    config = {"model_type": "gpt_oss", "architectures": ["GptOssForCausalLM"], "vocab_size": VOCAB,
              "hidden_size": HIDDEN, "intermediate_size": width, "num_hidden_layers": layers,
              "num_attention_heads": heads, "num_key_value_heads": kv_heads, "head_dim": head_dim,
              "num_local_experts": experts, "num_experts_per_tok": 2, "experts_per_token": 2,
              "sliding_window": 4, "layer_types": types, "rope_theta": 150000.0,
              "rope_scaling": {"rope_type": "yarn", "factor": 4.0, "original_max_position_embeddings": 16,
                               "beta_fast": 32.0, "beta_slow": 1.0, "truncate": False},
              "max_position_embeddings": 4096, "rms_norm_eps": 1e-5, "attention_bias": True, "swiglu_limit": 7.0,
              "tie_word_embeddings": False, "eos_token_id": 2, "quantization": quantization}
    tensors = {}

    def linear(name, rows, cols, scale=1.0):
        put_linear(tensors, name, rng.normal(0.0, scale / np.sqrt(cols), (rows, cols)), bits, group)

    def bias(name, shape, scale):
        tensors[name] = ("BF16", bf16_bits(rng.normal(0.0, scale, shape)))

    def norm(name, size):
        tensors[name] = ("BF16", bf16_bits(1.0 + 0.1 * rng.normal(size=size)))

    def mxfp4_experts(name, rows, cols, scale):
        """experts matrices in mxfp4 on a leading axis, declared so in the quantisation."""
        parts = [quantise_mxfp4(rng.normal(0.0, scale / np.sqrt(cols), (rows, cols))) for _ in range(experts)]
        tensors[name + ".weight"] = ("U32", np.stack([q[0] for q in parts]))
        tensors[name + ".scales"] = ("U8", np.stack([q[1] for q in parts]))
        quantization[name] = {"group_size": 32, "bits": 4, "mode": "mxfp4"}

    linear("model.embed_tokens", VOCAB, HIDDEN)
    linear("lm_head", VOCAB, HIDDEN)
    norm("model.norm.weight", HIDDEN)
    for i in range(layers):
        p = "model.layers.%d." % i
        a = p + "self_attn."
        norm(p + "input_layernorm.weight", HIDDEN)
        norm(p + "post_attention_layernorm.weight", HIDDEN)
        for name, rows, cols in (("q_proj", heads * head_dim, HIDDEN), ("k_proj", kv_heads * head_dim, HIDDEN),
                                 ("v_proj", kv_heads * head_dim, HIDDEN), ("o_proj", HIDDEN, heads * head_dim)):
            linear(a + name, rows, cols)
            bias(a + name + ".bias", rows, 0.5)
        if sinks is None:
            bias(a + "sinks", heads, 1.0)
        else:
            tensors[a + "sinks"] = ("BF16", bf16_bits(np.full(heads, float(sinks))))
        linear(p + "mlp.router", experts, HIDDEN, 3.0)
        bias(p + "mlp.router.bias", experts, 1.0)
        e = p + "mlp.experts."
        # Gate and up of about 4 either side, so that both limits of 7 cut in.
        if kind == "gpt_oss_hub":
            mxfp4_experts(e + "gate_up_proj", 2 * width, HIDDEN, 4.0)
            bias(e + "gate_up_proj.bias", (experts, 2 * width), 2.0)
        else:
            mxfp4_experts(e + "gate_proj", width, HIDDEN, 4.0)
            mxfp4_experts(e + "up_proj", width, HIDDEN, 4.0)
            bias(e + "gate_proj.bias", (experts, width), 2.0)
            bias(e + "up_proj.bias", (experts, width), 2.0)
        mxfp4_experts(e + "down_proj", HIDDEN, width, 0.2)
        bias(e + "down_proj.bias", (experts, HIDDEN), 0.5)
    os.makedirs(folder, exist_ok=True)
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)


def put_linear(tensors, name, w, bits, group):
    """w quantised where its columns fill groups, as MLX leaves the others in bf16."""
    if w.shape[-1] % group:
        tensors[name + ".weight"] = ("BF16", bf16_bits(w))
        return
    packed, scale, bias = quantise(w, bits, group)
    tensors[name + ".weight"] = ("U32", packed)
    tensors[name + ".scales"] = ("BF16", scale)
    tensors[name + ".biases"] = ("BF16", bias)


def write_safetensors(path, tensors):
    header, blobs, offset = {}, [], 0
    for name, (dtype, array) in tensors.items():
        raw = np.ascontiguousarray(array).tobytes()
        header[name] = {"dtype": dtype, "shape": list(array.shape), "data_offsets": [offset, offset + len(raw)]}
        blobs.append(raw)
        offset += len(raw)
    text = json.dumps(header).encode()
    text += b" " * (-len(text) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text + b"".join(blobs))


GLM = {"layers": 3, "heads": 4, "q_rank": 16, "kv_rank": 32, "nope": 32, "rope": 8, "value": 8, "experts": 8,
       "width": 32}


def write_glm(folder, kind):
    rng = np.random.default_rng(7)
    g = GLM
    hub = kind == "glm_hub"
    bits, group = 4, 32
    heads, rank, nope, rope, value = g["heads"], g["kv_rank"], g["nope"], g["rope"], g["value"]
    config = {"model_type": "glm4_moe_lite", "architectures": ["Glm4MoeLiteForCausalLM"], "vocab_size": VOCAB,
              "hidden_size": HIDDEN, "intermediate_size": INTERMEDIATE, "moe_intermediate_size": g["width"],
              "num_hidden_layers": g["layers"], "num_attention_heads": heads, "num_key_value_heads": heads,
              "n_routed_experts": g["experts"], "n_shared_experts": 1, "num_experts_per_tok": 2,
              "n_group": 1, "topk_group": 1, "norm_topk_prob": True, "routed_scaling_factor": 1.8,
              "scoring_func": "sigmoid", "topk_method": "noaux_tc", "q_lora_rank": g["q_rank"],
              "kv_lora_rank": rank, "qk_nope_head_dim": nope, "qk_rope_head_dim": rope, "v_head_dim": value,
              "rope_theta": 1000000.0, "rope_scaling": None, "rope_interleave": True, "rms_norm_eps": 1e-5,
              "max_position_embeddings": 4096, "tie_word_embeddings": False, "attention_bias": False,
              "num_nextn_predict_layers": 1, "eos_token_id": [2, 3]}
    config["quantization"] = {"group_size": group, "bits": bits}
    if hub:
        config["mlp_layer_types"] = ["dense"] + ["sparse"] * (g["layers"] - 1)
    else:
        config["first_k_dense_replace"] = 1
    tensors = {}

    def linear(name, rows, cols, w=None):
        if w is None:
            w = rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols))
        put_linear(tensors, name, w, bits, group)

    def stacked(name, parts):
        """Matrices on a leading axis, each quantised on its own, or in bf16 when they do not fill groups."""
        if parts[0].shape[1] % group:
            tensors[name + ".weight"] = ("BF16", bf16_bits(np.stack(parts)))
            return
        q = [quantise(w, bits, group) for w in parts]
        tensors[name + ".weight"] = ("U32", np.stack([x[0] for x in q]))
        tensors[name + ".scales"] = ("BF16", np.stack([x[1] for x in q]))
        tensors[name + ".biases"] = ("BF16", np.stack([x[2] for x in q]))

    def norm(name, size):
        tensors[name] = ("BF16", bf16_bits(1.0 + 0.1 * rng.normal(size=size)))

    def mlp(p, width):
        linear(p + "gate_proj", width, HIDDEN)
        linear(p + "up_proj", width, HIDDEN)
        linear(p + "down_proj", HIDDEN, width)

    # The hub's checkpoints are not quantised; here only kv_b_proj stays in bf16, so that the
    # transposed key halves come from a dense matrix as they do there.
    linear("model.embed_tokens", VOCAB, HIDDEN)
    linear("lm_head", VOCAB, HIDDEN)
    norm("model.norm.weight", HIDDEN)
    for i in range(g["layers"]):
        p = "model.layers.%d." % i
        a = p + "self_attn."
        norm(p + "input_layernorm.weight", HIDDEN)
        norm(p + "post_attention_layernorm.weight", HIDDEN)
        linear(a + "q_a_proj", g["q_rank"], HIDDEN)
        norm(a + "q_a_layernorm.weight", g["q_rank"])
        linear(a + "q_b_proj", heads * (nope + rope), g["q_rank"])
        linear(a + "kv_a_proj_with_mqa", rank + rope, HIDDEN)
        norm(a + "kv_a_layernorm.weight", rank)
        kv_b = rng.normal(0.0, 1.0 / np.sqrt(rank), (heads, nope + value, rank))
        if hub:
            tensors[a + "kv_b_proj.weight"] = ("BF16", bf16_bits(kv_b.reshape(heads * (nope + value), rank)))
        else:
            stacked(a + "embed_q", [kv_b[h, :nope].T for h in range(heads)])
            stacked(a + "unembed_out", [kv_b[h, nope:] for h in range(heads)])
        linear(a + "o_proj", HIDDEN, heads * value)
        if i == 0:
            mlp(p + "mlp.", INTERMEDIATE)
            continue
        router = rng.normal(0.0, 3.0 / np.sqrt(HIDDEN), (g["experts"], HIDDEN))
        tensors[p + "mlp.gate.weight"] = ("BF16", bf16_bits(router))
        # Scores lie in (0, 1): a bias of 2 puts expert 5 into every choice, at its own weight.
        bias = 0.01 * rng.normal(size=g["experts"])
        bias[5] = 2.0
        tensors[p + "mlp.gate.e_score_correction_bias"] = ("F32", bias.astype(np.float32))
        mlp(p + "mlp.shared_experts.", g["width"])
        if hub:
            for e in range(g["experts"]):
                mlp(p + "mlp.experts.%d." % e, g["width"])
        else:
            for name, rows, cols in (("gate_proj", g["width"], HIDDEN), ("up_proj", g["width"], HIDDEN),
                                     ("down_proj", HIDDEN, g["width"])):
                stacked(p + "mlp.switch_mlp." + name,
                        [rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols)) for _ in range(g["experts"])])
    # The next-token prediction layer, which inference skips: shapes no decoder layer has.
    m = "model.layers.%d." % g["layers"]
    tensors[m + "eh_proj.weight"] = ("BF16", bf16_bits(rng.normal(size=(HIDDEN, 2 * HIDDEN))))
    tensors[m + "self_attn.q_a_proj.weight"] = ("BF16", bf16_bits(rng.normal(size=(3, 5))))
    os.makedirs(folder, exist_ok=True)
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    with open(os.path.join(folder, "generation_config.json"), "w") as f:
        json.dump({"eos_token_id": [2, 4]}, f)


def write_gemma4(folder, kind):
    moe = kind == "gemma4_moe"
    rng = np.random.default_rng(8 if moe else 7)
    bits, group = 4, 32
    layers, heads, kv_heads, head_dim, global_head_dim = 6, 4, 2, 16, 32
    per_layer, shared, global_kv_heads = (0, 0, 1) if moe else (8, 2, kv_heads)
    experts, top, expert_width = 8, 2, 32
    types = ["sliding_attention", "sliding_attention", "full_attention"] * 2
    vision = kind == "gemma4_vision"
    vocab = VOCAB + len(GEMMA_SPECIAL) if vision else VOCAB
    text = {"model_type": "gemma4_text", "vocab_size": vocab, "hidden_size": HIDDEN, "intermediate_size": INTERMEDIATE,
            "num_hidden_layers": layers, "num_attention_heads": heads, "num_key_value_heads": kv_heads,
            "head_dim": head_dim, "global_head_dim": global_head_dim, "rms_norm_eps": 1e-6,
            "max_position_embeddings": 4096, "sliding_window": 8, "layer_types": types,
            "rope_parameters": {"sliding_attention": {"rope_type": "default", "rope_theta": 10000.0},
                                "full_attention": {"rope_type": "proportional", "rope_theta": 1000000.0,
                                                   "partial_rotary_factor": 0.25}},
            "hidden_activation": "gelu_pytorch_tanh", "final_logit_softcapping": 2.0,
            "hidden_size_per_layer_input": per_layer, "vocab_size_per_layer_input": vocab,
            "num_kv_shared_layers": shared, "use_double_wide_mlp": True, "tie_word_embeddings": True}
    quantization = {"group_size": group, "bits": bits}
    prefix = "model.language_model."
    if moe:
        text.update({"attention_k_eq_v": True, "num_global_key_value_heads": global_kv_heads, "enable_moe_block": True,
                     "num_experts": experts, "top_k_experts": top, "moe_intermediate_size": expert_width,
                     "use_double_wide_mlp": False})
        del text["hidden_size_per_layer_input"], text["vocab_size_per_layer_input"]
        for i in range(layers):
            quantization[prefix + "layers.%d.router.proj" % i] = {"group_size": 64, "bits": 8}
    config = {"model_type": "gemma4", "text_config": text, "quantization": quantization, "eos_token_id": 1}
    tensors = {}

    def linear(name, rows, cols, scale=1.0, width=bits, size=group):
        put_linear(tensors, name, rng.normal(0.0, scale / np.sqrt(cols), (rows, cols)), width, size)

    def stacked(name, rows, cols):
        q = [quantise(rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols)), bits, group) for _ in range(experts)]
        tensors[name + ".weight"] = ("U32", np.stack([x[0] for x in q]))
        tensors[name + ".scales"] = ("BF16", np.stack([x[1] for x in q]))
        tensors[name + ".biases"] = ("BF16", np.stack([x[2] for x in q]))

    def norm(name, size):
        tensors[name] = ("BF16", bf16_bits(1.0 + 0.1 * rng.normal(size=size)))

    # Embeddings of about unit size once scaled by the square root of the width, as trained.
    linear(prefix + "embed_tokens", vocab, HIDDEN)
    if per_layer:
        linear(prefix + "embed_tokens_per_layer", vocab, layers * per_layer, 0.3)
        linear(prefix + "per_layer_model_projection", layers * per_layer, HIDDEN)
        norm(prefix + "per_layer_projection_norm.weight", per_layer)
    norm(prefix + "norm.weight", HIDDEN)
    for i in range(layers):
        p = prefix + "layers.%d." % i
        full = types[i] == "full_attention"
        d = global_head_dim if full else head_dim
        kv = global_kv_heads if full else kv_heads
        width = INTERMEDIATE * (2 if i >= layers - shared else 1)
        for n in ("input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                  "post_feedforward_layernorm") + (("post_per_layer_input_norm",) if per_layer else ()):
            norm(p + n + ".weight", HIDDEN)
        linear(p + "self_attn.q_proj", heads * d, HIDDEN)
        norm(p + "self_attn.q_norm.weight", d)
        if i < layers - shared:
            linear(p + "self_attn.k_proj", kv * d, HIDDEN)
            if not (moe and full):
                linear(p + "self_attn.v_proj", kv * d, HIDDEN)
            norm(p + "self_attn.k_norm.weight", d)
        linear(p + "self_attn.o_proj", HIDDEN, heads * d)
        linear(p + "mlp.gate_proj", width, HIDDEN)
        linear(p + "mlp.up_proj", width, HIDDEN)
        linear(p + "mlp.down_proj", HIDDEN, width)
        if per_layer:
            linear(p + "per_layer_input_gate", per_layer, HIDDEN)
            linear(p + "per_layer_projection", HIDDEN, per_layer)
        if moe:
            for n in ("pre_feedforward_layernorm_2", "post_feedforward_layernorm_1", "post_feedforward_layernorm_2"):
                norm(p + n + ".weight", HIDDEN)
            linear(p + "router.proj", experts, HIDDEN, 4.0, 8, 64)
            tensors[p + "router.scale"] = ("BF16", bf16_bits(rng.uniform(0.5, 1.5, size=HIDDEN)))
            tensors[p + "router.per_expert_scale"] = ("BF16", bf16_bits(rng.uniform(0.5, 1.5, size=experts)))
            stacked(p + "experts.switch_glu.gate_proj", expert_width, HIDDEN)
            stacked(p + "experts.switch_glu.up_proj", expert_width, HIDDEN)
            stacked(p + "experts.switch_glu.down_proj", HIDDEN, expert_width)
        tensors[p + "layer_scalar"] = ("BF16", bf16_bits(rng.uniform(0.5, 1.5, size=1)))
    os.makedirs(folder, exist_ok=True)
    if vision:
        text["use_bidirectional_attention"] = "vision"
        config.update(image_token_id=GEMMA_SPECIAL["<|image|>"], boi_token_id=GEMMA_SPECIAL["<|image>"],
                      eoi_token_id=GEMMA_SPECIAL["<image|>"], eos_token_id=GEMMA_SPECIAL["<turn|>"],
                      vision_config=write_gemma4_vision(tensors))
        write_tokenizer(folder, GEMMA_SPECIAL, "<turn|>", GEMMA_TEMPLATE)
    write_safetensors(os.path.join(folder, "model.safetensors"), tensors)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)


def write_gemma4_vision(tensors):
    """Gemma 4's image encoder and projection into tensors, bf16; returns its vision_config."""
    rng = np.random.default_rng(9)
    width, heads, head_dim, inner, layers, patch, positions = 32, 2, 16, 64, 2, 4, 16
    v = {"model_type": "gemma4_vision", "hidden_size": width, "intermediate_size": inner, "num_hidden_layers": layers,
         "num_attention_heads": heads, "num_key_value_heads": heads, "head_dim": head_dim, "patch_size": patch,
         "pooling_kernel_size": 3, "position_embedding_size": positions, "rms_norm_eps": 1e-6,
         "rope_parameters": {"rope_type": "default", "rope_theta": 100.0}, "standardize": True,
         "hidden_activation": "gelu_pytorch_tanh", "max_soft_tokens": 4}
    p = "model.vision_tower."

    def put(name, w):
        tensors[name] = ("BF16", bf16_bits(w))

    def linear(name, rows, cols):
        put(name + ".weight", rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols)))

    def norm(name, size):
        put(name, 1.0 + 0.1 * rng.normal(size=size))

    linear(p + "patch_embedder.input_proj", width, 3 * patch * patch)
    put(p + "patch_embedder.position_embedding_table", rng.normal(0.0, 0.5, (2, positions, width)))
    for i in range(layers):
        l = p + "encoder.layers.%d." % i
        for n in ("input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm", "post_feedforward_layernorm"):
            norm(l + n + ".weight", width)
        for n in ("q_proj", "k_proj", "v_proj"):
            linear(l + "self_attn." + n, heads * head_dim, width)
        linear(l + "self_attn.o_proj", width, heads * head_dim)
        norm(l + "self_attn.q_norm.weight", head_dim)
        norm(l + "self_attn.k_norm.weight", head_dim)
        linear(l + "mlp.gate_proj", inner, width)
        linear(l + "mlp.up_proj", inner, width)
        linear(l + "mlp.down_proj", width, inner)
    put(p + "std_bias", rng.normal(0.0, 0.5, width))
    put(p + "std_scale", rng.uniform(0.5, 1.5, width))
    linear("model.embed_vision.embedding_projection", HIDDEN, width)
    return v


def main():
    folder, kind = sys.argv[1], sys.argv[2]
    if kind.startswith("glm"):
        write_glm(folder, kind)
        return
    if kind.startswith("gemma4"):
        write_gemma4(folder, kind)
        return
    if kind.startswith("gpt_oss"):
        options = sys.argv[3:]
        write_gpt_oss(folder, kind, options[options.index("--sinks") + 1] if "--sinks" in options else None)
        return
    qwen_vocab = "--qwen-vocab" in sys.argv[3:]
    special = {"<|im_end|>": 151645, "<|image_pad|>": 151655} if qwen_vocab else QWEN_SPECIAL
    rng = np.random.default_rng({"llama": 1, "ministral3": 2, "sliding": 3, "mistral3": 2, "moe": 4, "moe_hub": 5, "qwen3": 6, "qwen3_vl": 6}[kind])
    moe = kind in ("moe", "moe_hub")
    qwen = moe or kind in ("qwen3", "qwen3_vl")
    bits = 8 if kind in ("ministral3", "mistral3") else 4
    group = 64 if bits == 8 else 32
    tied = kind in ("ministral3", "mistral3")
    vocab = {"mistral3": VOCAB + len(SPECIAL), "qwen3": VOCAB + len(QWEN_SPECIAL),
             "qwen3_vl": 151936 if qwen_vocab else VOCAB + len(QWEN_SPECIAL)}.get(kind, VOCAB)
    text = {
        "model_type": {"llama": "llama", "sliding": "mistral", "moe": "qwen3_moe", "moe_hub": "qwen3_moe", "qwen3": "qwen3",
                       "qwen3_vl": "qwen3_vl_text"}.get(kind, "ministral3"),
        "vocab_size": vocab, "hidden_size": HIDDEN, "intermediate_size": INTERMEDIATE,
        "num_hidden_layers": LAYERS, "num_attention_heads": HEADS, "num_key_value_heads": KV_HEADS,
        "head_dim": HEAD_DIM, "rms_norm_eps": 1e-5, "tie_word_embeddings": tied,
    }
    if kind == "llama":
        text.update(max_position_embeddings=4096, rope_theta=500000.0,
                    rope_scaling={"rope_type": "llama3", "factor": 8.0, "low_freq_factor": 1.0,
                                  "high_freq_factor": 4.0, "original_max_position_embeddings": 64})
    elif kind in ("qwen3", "qwen3_vl"):
        text.update(max_position_embeddings=4096, rope_theta=1000000.0)
        if kind == "qwen3_vl":
            text.update(rope_scaling={"rope_type": "default", "mrope_section": [2, 3, 3], "mrope_interleaved": True})
    elif moe:
        text.update(max_position_embeddings=4096, rope_theta=1000000.0, num_experts=EXPERTS,
                    num_experts_per_tok=2, moe_intermediate_size=EXPERT_WIDTH, decoder_sparse_step=1,
                    mlp_only_layers=[0], norm_topk_prob=kind == "moe")
    elif kind == "sliding":
        text.update(max_position_embeddings=4096, rope_theta=10000.0, sliding_window=8,
                    layer_types=["sliding_attention", "full_attention"])
    else:
        # The vision folder's image turns need room beyond YaRN's stretched window.
        text.update(max_position_embeddings=4096 if kind == "mistral3" else 64, sliding_window=None,
                    rope_parameters={"rope_type": "yarn", "rope_theta": 1000000.0, "factor": 4.0,
                                     "original_max_position_embeddings": 16, "beta_fast": 32.0, "beta_slow": 1.0,
                                     "llama_4_scaling_beta": 0.1})
    quantization = {"group_size": group, "bits": bits}
    if kind == "mistral3":
        config = {"model_type": "mistral3", "text_config": text, "quantization": quantization,
                  "vision_config": VISION, "spatial_merge_size": 2, "image_token_index": SPECIAL["[IMG]"],
                  "projector_hidden_act": "gelu", "multimodal_projector_bias": False,
                  "eos_token_id": SPECIAL["</s>"]}
        prefix, head = "language_model.model.", "language_model."
    elif kind == "qwen3_vl":
        config = {"model_type": "qwen3_vl", "text_config": text, "quantization": quantization,
                  "eos_token_id": special["<|im_end|>"], "image_token_id": special["<|image_pad|>"],
                  "vision_config": {"model_type": "qwen3_vl", "depth": 2, "hidden_size": 32, "num_heads": 2,
                                    "intermediate_size": 64, "patch_size": 4, "temporal_patch_size": 2,
                                    "spatial_merge_size": 2, "out_hidden_size": HIDDEN, "num_position_embeddings": 9,
                                    "deepstack_visual_indexes": [0], "hidden_act": "gelu_pytorch_tanh"}}
        prefix, head = "model.language_model.", ""
    else:
        config = dict(text, quantization=quantization, eos_token_id=2)
        prefix, head = "model.", ""

    tensors = {}

    def linear(name, rows, cols, w=None, module_bits=None, module_group=None):
        if w is None:
            w = rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols))
        b, g = module_bits or bits, module_group or group
        if (b, g) != (bits, group):
            quantization[name] = {"group_size": g, "bits": b}
        packed, scale, bias = quantise(w, b, g)
        tensors[name + ".weight"] = ("U32", packed)
        tensors[name + ".scales"] = ("BF16", scale)
        tensors[name + ".biases"] = ("BF16", bias)

    def experts(p):
        """Layer p's sparse block; its router sends every token to expert 3, none to 6."""
        router = rng.normal(0.0, 3.0 / np.sqrt(HIDDEN), (EXPERTS, HIDDEN))
        router[:, 0] = 0.0
        router[3] = 0.0
        router[3, 0] = 8.0
        router[6] = 0.0
        router[6, 0] = -8.0
        linear(p + "mlp.gate", EXPERTS, HIDDEN, router, 8, 64)
        shapes = {"gate_proj": (EXPERT_WIDTH, HIDDEN), "up_proj": (EXPERT_WIDTH, HIDDEN),
                  "down_proj": (HIDDEN, EXPERT_WIDTH)}
        for name, (rows, cols) in shapes.items():
            if kind == "moe_hub":
                for e in range(EXPERTS):
                    linear(p + "mlp.experts.%d.%s" % (e, name), rows, cols, module_bits=8 if e in (1, 2) else None)
                continue
            parts = [quantise(rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols)), bits, group) for _ in range(EXPERTS)]
            tensors[p + "mlp.switch_mlp.%s.weight" % name] = ("U32", np.stack([q[0] for q in parts]))
            tensors[p + "mlp.switch_mlp.%s.scales" % name] = ("BF16", np.stack([q[1] for q in parts]))
            tensors[p + "mlp.switch_mlp.%s.biases" % name] = ("BF16", np.stack([q[2] for q in parts]))

    def norm(name, size):
        tensors[name] = ("BF16", bf16_bits(1.0 + 0.1 * rng.normal(size=size)))

    embedding = rng.normal(0.0, 1.0 / np.sqrt(HIDDEN), (vocab, HIDDEN))
    if moe:
        # A large first coordinate in every token, which layer 1's router reads.
        embedding[:, 0] = 1.5
    linear(prefix + "embed_tokens", vocab, HIDDEN, embedding)
    if not tied:
        linear(head + "lm_head", vocab, HIDDEN)
    norm(prefix + "norm.weight", HIDDEN)
    for i in range(LAYERS):
        p = prefix + "layers.%d." % i
        norm(p + "input_layernorm.weight", HIDDEN)
        norm(p + "post_attention_layernorm.weight", HIDDEN)
        linear(p + "self_attn.q_proj", HEADS * HEAD_DIM, HIDDEN)
        linear(p + "self_attn.k_proj", KV_HEADS * HEAD_DIM, HIDDEN)
        linear(p + "self_attn.v_proj", KV_HEADS * HEAD_DIM, HIDDEN)
        linear(p + "self_attn.o_proj", HIDDEN, HEADS * HEAD_DIM)
        if qwen:
            norm(p + "self_attn.q_norm.weight", HEAD_DIM)
            norm(p + "self_attn.k_norm.weight", HEAD_DIM)
        if moe and i > 0:
            experts(p)
            continue
        linear(p + "mlp.gate_proj", INTERMEDIATE, HIDDEN)
        linear(p + "mlp.up_proj", INTERMEDIATE, HIDDEN)
        linear(p + "mlp.down_proj", HIDDEN, INTERMEDIATE)
    if kind == "qwen3_vl":
        v = config["vision_config"]
        width, patch, inner = v["hidden_size"], v["patch_size"], v["intermediate_size"]

        def dense(name, rows, cols, bias=True):
            tensors[name + ".weight"] = ("BF16", bf16_bits(rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols))))
            if bias:
                tensors[name + ".bias"] = ("BF16", bf16_bits(0.1 * rng.normal(size=rows)))

        def layer_norm(name, size):
            norm(name + ".weight", size)
            tensors[name + ".bias"] = ("BF16", bf16_bits(0.1 * rng.normal(size=size)))

        # The hub's layout: [out][channel][time][row][column].
        tensors["model.visual.patch_embed.proj.weight"] = (
            "BF16", bf16_bits(rng.normal(0.0, 1.0 / np.sqrt(6 * patch * patch), (width, 3, 2, patch, patch))))
        tensors["model.visual.patch_embed.proj.bias"] = ("BF16", bf16_bits(0.1 * rng.normal(size=width)))
        tensors["model.visual.pos_embed.weight"] = ("BF16", bf16_bits(rng.normal(0.0, 0.5, (v["num_position_embeddings"], width))))
        for i in range(v["depth"]):
            b = "model.visual.blocks.%d." % i
            layer_norm(b + "norm1", width)
            layer_norm(b + "norm2", width)
            dense(b + "attn.qkv", 3 * width, width)
            dense(b + "attn.proj", width, width)
            dense(b + "mlp.linear_fc1", inner, width)
            dense(b + "mlp.linear_fc2", width, inner)
        for m, norm_width in [("model.visual.merger.", width)] + [
                ("model.visual.deepstack_merger_list.%d." % k, 4 * width) for k in range(len(v["deepstack_visual_indexes"]))]:
            layer_norm(m + "norm", norm_width)
            dense(m + "linear_fc1", 4 * width, 4 * width)
            dense(m + "linear_fc2", HIDDEN, 4 * width)
    if kind == "mistral3":
        # Dense, as the encoder's widths fit no quantisation group. The convolution in MLX's
        # layout: [out][row][column][channel].
        width, patch = VISION["hidden_size"], VISION["patch_size"]

        def dense(name, rows, cols):
            tensors[name + ".weight"] = ("BF16", bf16_bits(rng.normal(0.0, 1.0 / np.sqrt(cols), (rows, cols))))

        tensors["vision_tower.patch_conv.weight"] = (
            "BF16", bf16_bits(rng.normal(0.0, 1.0 / np.sqrt(3 * patch * patch), (width, patch, patch, 3))))
        norm("vision_tower.ln_pre.weight", width)
        for i in range(VISION["num_hidden_layers"]):
            p = "vision_tower.transformer.layers.%d." % i
            norm(p + "attention_norm.weight", width)
            norm(p + "ffn_norm.weight", width)
            for name in ("q_proj", "k_proj", "v_proj", "o_proj"):
                dense(p + "attention." + name, width, width)
            dense(p + "feed_forward.gate_proj", VISION["intermediate_size"], width)
            dense(p + "feed_forward.up_proj", VISION["intermediate_size"], width)
            dense(p + "feed_forward.down_proj", width, VISION["intermediate_size"])
        norm("multi_modal_projector.norm.weight", width)
        dense("multi_modal_projector.patch_merger.merging_layer", width, 4 * width)
        dense("multi_modal_projector.linear_1", HIDDEN, width)
        dense("multi_modal_projector.linear_2", HIDDEN, HIDDEN)

    os.makedirs(folder, exist_ok=True)
    names = sorted(tensors)
    shards = {"model-00001-of-00002.safetensors": names[: len(names) // 2],
              "model-00002-of-00002.safetensors": names[len(names) // 2:]}
    weight_map = {}
    for file, members in shards.items():
        write_safetensors(os.path.join(folder, file), {n: tensors[n] for n in members})
        weight_map.update({n: file for n in members})
    with open(os.path.join(folder, "model.safetensors.index.json"), "w") as f:
        json.dump({"metadata": {}, "weight_map": weight_map}, f)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    if kind == "qwen3_vl":
        if not qwen_vocab:
            write_tokenizer(folder, QWEN_SPECIAL, "<|im_end|>", QWEN_TEMPLATE)
        with open(os.path.join(folder, "preprocessor_config.json"), "w") as f:
            json.dump({"min_pixels": 16 * 16, "max_pixels": 16 * 16, "image_mean": [0.48, 0.46, 0.41],
                       "image_std": [0.27, 0.26, 0.28], "patch_size": 4, "merge_size": 2}, f)
    if kind == "mistral3":
        write_tokenizer(folder)
        with open(os.path.join(folder, "preprocessor_config.json"), "w") as f:
            json.dump({"image_processor_type": "PixtralImageProcessor", "size": {"longest_edge": 56},
                       "patch_size": {"height": 14, "width": 14}, "do_rescale": True, "rescale_factor": 1 / 255,
                       "do_normalize": True, "image_mean": [0.48145466, 0.4578275, 0.40821073],
                       "image_std": [0.26862954, 0.26130258, 0.27577711]}, f)


if __name__ == "__main__":
    main()
