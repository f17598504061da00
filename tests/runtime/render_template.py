"""Renders chat templates with Jinja2 set up the way model hubs render them, as the reference
for the C++ interpreter. Reads one JSON request on stdin and writes one JSON reply on stdout.

Request: {"cases": [case, ...]}, each case either
  {"template": text, "context": {...}}                      rendered with exactly that context, or
  {"messages": [...], "tools": [...] | null, "add_generation_prompt": bool,
   "config": path of tokenizer_config.json, "extra": {...}} with the template of that config
                                                            and the context a hub builds.
A case may give "now", an ISO time that strftime_now reads in the local zone instead of the
real clock's.
Reply: [{"ok": true, "output": text} | {"ok": false, "error": text}, ...]
"""
import datetime
import json
import sys

from jinja2 import nodes
from jinja2.exceptions import TemplateError
from jinja2.ext import Extension, loopcontrols
from jinja2.sandbox import ImmutableSandboxedEnvironment


def raise_exception(message):
    raise TemplateError(message)


def tojson(x, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    # No key sorting and no HTML escaping, unlike Jinja's own tojson.
    return json.dumps(x, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)


# The time of the case being rendered, when it gives one.
NOW = None


def strftime_now(format):
    now = datetime.datetime.fromisoformat(NOW).astimezone() if NOW else datetime.datetime.now()
    return now.strftime(format)


class GenerationTag(Extension):
    """The hubs' {% generation %} block, which marks assistant text and renders its body."""

    tags = {"generation"}

    def parse(self, parser):
        lineno = next(parser.stream).lineno
        body = parser.parse_statements(["name:endgeneration"], drop_needle=True)
        return nodes.CallBlock(self.call_method("_render"), [], [], body).set_lineno(lineno)

    def _render(self, caller):
        return caller()


def environment():
    env = ImmutableSandboxedEnvironment(
        trim_blocks=True, lstrip_blocks=True, extensions=[loopcontrols, GenerationTag]
    )
    env.filters["tojson"] = tojson
    env.globals["raise_exception"] = raise_exception
    env.globals["strftime_now"] = strftime_now
    return env


SPECIAL_TOKENS = ["bos_token", "eos_token", "unk_token", "sep_token", "pad_token", "cls_token", "mask_token"]


def content(token):
    return token["content"] if isinstance(token, dict) else token


def special_tokens_map(config_path):
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    tokens = {key: content(config[key]) for key in SPECIAL_TOKENS if config.get(key) is not None}
    if config.get("additional_special_tokens"):
        tokens["additional_special_tokens"] = [content(t) for t in config["additional_special_tokens"]]
    return tokens


def hub_context(case):
    context = special_tokens_map(case["config"])
    context.update(
        messages=case["messages"],
        tools=case.get("tools"),
        documents=None,
        add_generation_prompt=case.get("add_generation_prompt", False),
    )
    context.update(case.get("extra", {}))
    return context


def main():
    global NOW
    request = json.load(sys.stdin)
    env = environment()
    replies = []
    for case in request["cases"]:
        context = case["context"] if "context" in case else hub_context(case)
        NOW = case.get("now")
        source = case.get("template")
        if source is None:
            with open(case["config"], encoding="utf-8") as f:
                source = json.load(f)["chat_template"]
        try:
            output = env.from_string(source).render(**context)
            replies.append({"ok": True, "output": output})
        except Exception as error:  # every failure counts as a failure of the case
            replies.append({"ok": False, "error": f"{type(error).__name__}: {error}"})
    json.dump(replies, sys.stdout, ensure_ascii=False)


main()
