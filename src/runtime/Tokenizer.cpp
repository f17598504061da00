/*
 * Builds a tokenizer from the JSON files of a model folder, then turns text into token ids, ids
 * back into text, and chat messages into the ids of a prompt. load fills the members, and the
 * const methods below only read them. Encoding cuts added tokens out of the raw text, normalizes
 * the rest, cuts again, and passes what remains through the pre-tokenizer to the BPE model.
 * Decoding gathers raw bytes over the whole id list before it makes text of them. A chat prompt is
 * rendered by a template first, with special tokens inside the messages broken up so that they
 * stay plain text.
 */
#include "runtime/Tokenizer.h"

#include "runtime/AddedVocabulary.h"
#include "runtime/BpeModel.h"
#include "runtime/ByteLevel.h"
#include "runtime/PreTokenizer.h"
#include "runtime/Utf8.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <simdjson.h>

namespace vorlex::runtime {

namespace {

using simdjson::dom::element;

// Declared noreturn because callers rely on it: the checks below use a value straight after the
// test that guards it, and readConfig's catch block ends without a return.
[[noreturn]] void fail(const std::string& what)
{
    throw TokenizerError(what);
}

// A JSON null counts as absent, so "normalizer": null reads the same as no normalizer at all. A
// value that is not an object gives nullopt too, which lets callers chain lookups and report the
// error in their own words.
std::optional<element> field(const element& object, std::string_view key)
{
    element value;
    if (!object.is_object() || object.at_key(key).get(value) != simdjson::SUCCESS || value.is_null())
        return std::nullopt;
    return value;
}

// Returns a copy, since the view from simdjson points into the parser's memory, which load frees
// before it is done.
std::string text(const element& value, const std::string& what)
{
    std::string_view s;
    if (value.get_string().get(s) != simdjson::SUCCESS)
        fail(what + " must be a string");
    return std::string(s);
}

std::string typeOf(const element& object, const std::string& what)
{
    const auto type = field(object, "type");
    if (!type)
        fail(what + " has no type");
    return text(*type, what + " type");
}

// The fallback applies only when the key is absent or null. A value of another type, such as 1 or
// "true", ends the load instead of being read as a default.
bool flag(const element& object, std::string_view key, bool fallback)
{
    const auto value = field(object, key);
    bool result = fallback;
    if (value && value->get_bool().get(result) != simdjson::SUCCESS)
        fail("tokenizer.json: \"" + std::string(key) + "\" must be true or false");
    return result;
}

simdjson::dom::array arrayOf(const element& value, const std::string& what)
{
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS)
        fail(what + " must be a list");
    return array;
}

// Ids are kept as int32_t, so 2147483647 is accepted and 2147483648 is refused before the cast
// could change it. Negative numbers and fractions fail as well.
int32_t tokenId(const element& value, const std::string& what)
{
    int64_t id = 0;
    if (value.get_int64().get(id) != simdjson::SUCCESS || id < 0 || id > INT32_MAX)
        fail(what + " must be a token id");
    return static_cast<int32_t>(id);
}

// Elements are only handles into the parser's document, so the parser has to live as long as root
// and everything reached from it. Keep it on the heap: moving the parser would leave root pointing
// at the old place.
struct Document {
    simdjson::dom::parser parser;
    element root;
};

// Reads and parses a JSON file; nullptr when the file does not exist.
std::unique_ptr<Document> readJson(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return nullptr;
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        fail("Cannot read " + name.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    auto document = std::make_unique<Document>();
    // simdjson may read some bytes past the end of its input, hence the padded copy. Parsing
    // copies strings and numbers into the parser's own buffers, so both input buffers may go when
    // this function returns.
    const simdjson::padded_string padded(bytes.constData(), static_cast<size_t>(bytes.size()));
    const auto error = document->parser.parse(padded).get(document->root);
    if (error != simdjson::SUCCESS)
        fail(name.toStdString() + " is not valid JSON: " + simdjson::error_message(error));
    if (!document->root.is_object())
        fail(name.toStdString() + " must hold a JSON object");
    return document;
}

// A missing file and an unreadable one differ: the first gives nullopt, as the config and template
// files are optional, the second throws, so that a file that is there is not silently ignored.
std::optional<std::string> readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail("Cannot read " + QFileInfo(path).fileName().toStdString() + ": " + file.errorString().toStdString());
    return file.readAll().toStdString();
}

// The small config files, read with the order-keeping reader, which also takes integers
// beyond 64 bits (Llama 3's model_max_length); nullopt when the file does not exist.
std::optional<TemplateValue> readConfig(const QString& path)
{
    const auto bytes = readTextFile(path);
    if (!bytes)
        return std::nullopt;
    const std::string name = QFileInfo(path).fileName().toStdString();
    try {
        // Parse errors know only the text, so the catch below throws them again with the file's
        // name in front.
        TemplateValue value = TemplateValue::parseJSON(*bytes);
        if (!value.isObject())
            fail(name + " must hold a JSON object");
        return value;
    } catch (const TokenizerError& error) {
        fail(name + " is not valid JSON: " + error.what());
    }
}

// Takes a pointer so that the result of a member lookup can be passed straight in; an absent
// member then fails with the same message as one of the wrong type.
std::string configText(const TemplateValue* value, const std::string& what)
{
    if (!value || !value->isString())
        fail("tokenizer_config.json: " + what + " must be a string");
    return *value->stringValue();
}

// A special token in tokenizer_config.json: a string, or an object with its "content".
std::optional<std::string> specialToken(const TemplateValue& config, std::string_view key)
{
    const TemplateValue* value = config.member(key);
    // No such token is a normal case, not an error. An object whose "content" is missing or not a
    // string does fail, in configText.
    if (!value || value->isNull())
        return std::nullopt;
    if (value->isString())
        return *value->stringValue();
    return configText(value->member("content"), std::string(key) + " content");
}

// Flattens the configuration into one list in the order the steps run. A Sequence returns the
// steps of its parts one after another, at any depth: Sequence[Split, Sequence[Split, ByteLevel]]
// becomes three steps. An unsupported type throws, as skipping it would split words differently
// and yield other ids than the model was trained on.
std::vector<PreTokenizer::Step> preTokenizerSteps(const element& config)
{
    std::vector<PreTokenizer::Step> steps;
    const std::string type = typeOf(config, "tokenizer.json pre_tokenizer");
    if (type == "Sequence") {
        const auto list = field(config, "pretokenizers");
        if (!list)
            fail("tokenizer.json: a Sequence pre-tokenizer needs \"pretokenizers\"");
        for (const element step : arrayOf(*list, "pretokenizers")) {
            std::vector<PreTokenizer::Step> inner = preTokenizerSteps(step);
            steps.insert(steps.end(), inner.begin(), inner.end());
        }
        return steps;
    }
    PreTokenizer::Step step;
    if (type == "Split") {
        const auto pattern = field(config, "pattern");
        if (!pattern)
            fail("tokenizer.json: a Split pre-tokenizer needs a pattern");
        // The pattern object names its own kind. Regex is looked for first, and literal is set
        // only for String, so that characters such as "." or "+" in it are taken as themselves.
        if (const auto regex = field(*pattern, "Regex")) {
            step.pattern = text(*regex, "Split pattern");
        } else if (const auto literal = field(*pattern, "String")) {
            step.pattern = text(*literal, "Split pattern");
            step.literal = true;
        } else {
            fail("tokenizer.json: a Split pattern must be a Regex or a String");
        }
        const auto behavior = field(config, "behavior");
        const std::string name = behavior ? text(*behavior, "Split behavior") : "Isolated";
        using Behavior = PreTokenizer::Behavior;
        if (name == "Isolated")
            step.behavior = Behavior::Isolated;
        else if (name == "Removed")
            step.behavior = Behavior::Removed;
        else if (name == "MergedWithPrevious")
            step.behavior = Behavior::MergedWithPrevious;
        else if (name == "MergedWithNext")
            step.behavior = Behavior::MergedWithNext;
        else if (name == "Contiguous")
            step.behavior = Behavior::Contiguous;
        else
            fail("tokenizer.json: unsupported Split behavior '" + name + "'");
        step.invert = flag(config, "invert", false);
    } else if (type == "ByteLevel") {
        step.kind = PreTokenizer::Step::Kind::ByteLevel;
        step.addPrefixSpace = flag(config, "add_prefix_space", false);
        // An absent use_regex means true, unlike the other flags here, so a ByteLevel step without
        // the key still splits by its regex.
        step.useRegex = flag(config, "use_regex", true);
    } else {
        fail("tokenizer.json: unsupported pre-tokenizer type '" + type + "'");
    }
    steps.push_back(std::move(step));
    return steps;
}

// The fixed token ids the post-processor puts before and after the text.
void postProcessor(const element& config, std::vector<int32_t>& prefix, std::vector<int32_t>& suffix)
{
    const std::string type = typeOf(config, "tokenizer.json post_processor");
    if (type == "ByteLevel")
        return; // only moves offsets
    if (type == "Sequence") {
        const auto list = field(config, "processors");
        if (!list)
            fail("tokenizer.json: a Sequence post-processor needs \"processors\"");
        for (const element processor : arrayOf(*list, "processors"))
            postProcessor(processor, prefix, suffix);
        return;
    }
    if (type != "TemplateProcessing")
        fail("tokenizer.json: unsupported post-processor type '" + type + "'");
    // Only the template for a single text is read, as encode takes one text at a time; a template
    // for text pairs is ignored.
    const auto single = field(config, "single");
    const auto special = field(config, "special_tokens");
    if (!single)
        fail("tokenizer.json: TemplateProcessing needs \"single\"");
    bool seenSequence = false;
    for (const element item : arrayOf(*single, "TemplateProcessing single")) {
        // The Sequence item marks where the text goes, so it decides the side for the tokens
        // around it. For [token with ids 1, Sequence, token with ids 2], 1 goes into prefix and 2
        // into suffix.
        if (field(item, "Sequence")) {
            seenSequence = true;
            continue;
        }
        const auto token = field(item, "SpecialToken");
        if (!token)
            fail("tokenizer.json: TemplateProcessing items must be a Sequence or a SpecialToken");
        const std::string name = text(field(*token, "id").value_or(element()), "SpecialToken id");
        // The item holds only a name; its ids stand in the separate special_tokens table. One name
        // may stand for several ids, which are added in their listed order.
        const auto entry = special ? field(*special, name) : std::nullopt;
        const auto ids = entry ? field(*entry, "ids") : std::nullopt;
        if (!ids)
            fail("tokenizer.json: TemplateProcessing special token '" + name + "' has no ids");
        for (const element id : arrayOf(*ids, "special token ids"))
            (seenSequence ? suffix : prefix).push_back(tokenId(id, "special token id"));
    }
}

// A Replace step's literal pattern and its replacement.
std::pair<std::string, std::string> replacement(const element& config, const std::string& what)
{
    const auto pattern = field(config, "pattern");
    const auto literal = pattern ? field(*pattern, "String") : std::nullopt;
    if (!literal)
        fail("tokenizer.json: only a Replace " + what + " with a String pattern is supported");
    std::string from = text(*literal, "Replace pattern");
    // replaceAll moves on by the pattern's length after each match, so an empty pattern would
    // match at the same place without end.
    if (from.empty())
        fail("tokenizer.json: a Replace " + what + " needs a pattern that is not empty");
    const auto content = field(config, "content");
    // Without "content" the replacement is empty, which deletes each match.
    return {std::move(from), content ? text(*content, "Replace content") : std::string()};
}

// A template, so that the type of the tokenizer's m_decoder need not be named here. The steps are
// folded into two flags and a list: only the replacements keep their order among themselves, and
// appendDecoded fixes the order of the rest. A Sequence without "decoders" adds nothing.
template <typename Steps>
void decoderSteps(const element& config, Steps& steps)
{
    const std::string type = typeOf(config, "tokenizer.json decoder");
    if (type == "ByteLevel") {
        steps.byteLevel = true;
    } else if (type == "ByteFallback") {
        steps.byteFallback = true;
    } else if (type == "Replace") {
        steps.replacements.push_back(replacement(config, "decoder"));
    } else if (type == "Fuse") {
        // decoding joins the tokens' texts anyway
    } else if (type == "Sequence") {
        if (const auto list = field(config, "decoders"))
            for (const element decoder : arrayOf(*list, "decoders"))
                decoderSteps(decoder, steps);
    } else {
        fail("tokenizer.json: unsupported decoder type '" + type + "'");
    }
}

// One pass from left to right over matches that do not overlap, and inserted text is not searched
// again. Replacing "aa" by "b" in "aaa" matches at 0, goes on from 2, finds nothing more and
// appends the last "a", giving "ba". The pattern must not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (text.find(from) == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    size_t last = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
        out.append(text, last, at - last);
        out += to;
        last = at + from.size();
    }
    out.append(text, last);
    text = std::move(out);
}

// The byte of a byte-fallback token's text "<0xNN>".
std::optional<unsigned char> fallbackByte(std::string_view token)
{
    // The token must have exactly this shape, since any other text, "<0x>" included, is an
    // ordinary token.
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>')
        return std::nullopt;
    unsigned value = 0;
    for (char c : token.substr(3, 2)) {
        // Only upper-case hex digits count. For "<0x0A>" the loop goes from 0 to 0 * 16 + 10 = 10,
        // the newline byte; "<0x0a>" gives nullopt and stays text.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value);
}

} // namespace

Tokenizer::Tokenizer() = default;
Tokenizer::~Tokenizer() = default;

// Either returns a complete tokenizer or throws. tokenizer.json is required and is read in full
// first; the config and template files only add special tokens and chat templates. Whatever would
// change the ids and is not supported is refused here, so the encoding and decoding methods need
// no such checks.
std::unique_ptr<Tokenizer> Tokenizer::load(const QString& folder)
{
    const QDir dir(folder);
    std::unique_ptr<Document> document = readJson(dir.filePath(QStringLiteral("tokenizer.json")));
    if (!document)
        fail("The model folder has no tokenizer.json: " + folder.toStdString());
    const element& root = document->root;
    std::unique_ptr<Tokenizer> tokenizer(new Tokenizer());

    // normalizer
    if (const auto normalizer = field(root, "normalizer")) {
        // A list of work in place of recursion: the front element is taken off, and either becomes
        // a step or is replaced by its parts.
        std::vector<element> pending{*normalizer};
        while (!pending.empty()) {
            const element current = pending.front();
            pending.erase(pending.begin());
            const std::string type = typeOf(current, "tokenizer.json normalizer");
            if (type == "Sequence") {
                const auto list = field(current, "normalizers");
                if (list) {
                    std::vector<element> inner;
                    for (const element n : arrayOf(*list, "normalizers"))
                        inner.push_back(n);
                    // The parts go to the front, ahead of what is still waiting, so a nested
                    // Sequence runs at its own place. With [Sequence(NFC, Lowercase), Replace]
                    // waiting, the steps come out as NFC, Lowercase, Replace.
                    pending.insert(pending.begin(), inner.begin(), inner.end());
                }
            } else if (type == "NFC") {
                tokenizer->m_normalizations.push_back({Normalization::Kind::NFC, {}, {}});
            } else if (type == "NFD") {
                tokenizer->m_normalizations.push_back({Normalization::Kind::NFD, {}, {}});
            } else if (type == "NFKC") {
                tokenizer->m_normalizations.push_back({Normalization::Kind::NFKC, {}, {}});
            } else if (type == "NFKD") {
                tokenizer->m_normalizations.push_back({Normalization::Kind::NFKD, {}, {}});
            } else if (type == "Lowercase") {
                tokenizer->m_normalizations.push_back({Normalization::Kind::Lowercase, {}, {}});
            } else if (type == "Replace") {
                auto [from, to] = replacement(current, "normalizer");
                tokenizer->m_normalizations.push_back({Normalization::Kind::Replace, std::move(from), std::move(to)});
            } else {
                fail("tokenizer.json: unsupported normalizer type '" + type + "'");
            }
        }
    }

    // model
    const auto model = field(root, "model");
    if (!model)
        fail("tokenizer.json has no model");
    // A model without a type is taken as BPE; the checks for vocab and merges below still apply to
    // it.
    const auto modelType = field(*model, "type");
    if (modelType && text(*modelType, "model type") != "BPE")
        fail("tokenizer.json: unsupported tokenizer model '" + text(*modelType, "model type") + "'");
    // Files often carry these keys as null or an empty string, which changes nothing. Only a real
    // affix is refused, since it would alter how word pieces are looked up.
    for (const char* affix : {"continuing_subword_prefix", "end_of_word_suffix"})
        if (const auto value = field(*model, affix); value && !text(*value, affix).empty())
            fail(std::string("tokenizer.json: BPE with a ") + affix + " is not supported");
    const auto vocab = field(*model, "vocab");
    const auto merges = field(*model, "merges");
    if (!vocab || !vocab->is_object() || !merges)
        fail("tokenizer.json: the BPE model needs a vocab object and merges");
    std::unordered_map<std::string, int32_t> vocabulary;
    simdjson::dom::object vocabObject = *vocab;
    vocabulary.reserve(vocabObject.size());
    // emplace keeps the first id if a token is listed twice.
    for (const auto member : vocabObject)
        vocabulary.emplace(std::string(member.key), tokenId(member.value, "vocab entry"));
    std::vector<std::pair<std::string, std::string>> mergeList;
    for (const element merge : arrayOf(*merges, "merges")) {
        if (merge.is_string()) {
            // "left right": the space separates, as neither side can hold one.
            const std::string pair = text(merge, "merge");
            // The search starts at 1, so the left side has at least one byte. "ab c" has its space
            // at 2 and gives "ab" and "c".
            const size_t space = pair.find(' ', 1);
            if (space == std::string::npos)
                fail("tokenizer.json: merge \"" + pair + "\" is not two tokens");
            mergeList.emplace_back(pair.substr(0, space), pair.substr(space + 1));
        } else {
            simdjson::dom::array parts = arrayOf(merge, "merge");
            // This check is what allows value_unsafe below: with exactly two parts, at(0) and
            // at(1) cannot fail.
            if (parts.size() != 2)
                fail("tokenizer.json: a merge must name two tokens");
            mergeList.emplace_back(text(parts.at(0).value_unsafe(), "merge"), text(parts.at(1).value_unsafe(), "merge"));
        }
    }
    BpeModel::Options options;
    options.ignoreMerges = flag(*model, "ignore_merges", false);
    options.byteFallback = flag(*model, "byte_fallback", false);
    std::optional<std::string> modelUnknown;
    if (const auto unk = field(*model, "unk_token")) {
        modelUnknown = text(*unk, "unk_token");
        // The lookup has to come before the vocabulary is moved into the model. An unknown token
        // that is not in the vocabulary leaves unknownId at its default, but its text is still
        // kept for m_unknown.
        const auto it = vocabulary.find(*modelUnknown);
        if (it != vocabulary.end())
            options.unknownId = it->second;
    }
    tokenizer->m_model = std::make_unique<BpeModel>(std::move(vocabulary), mergeList, options);

    // added tokens
    std::vector<AddedVocabulary::Token> added;
    if (const auto list = field(root, "added_tokens")) {
        for (const element entry : arrayOf(*list, "added_tokens")) {
            AddedVocabulary::Token token;
            token.id = tokenId(field(entry, "id").value_or(element()), "added token id");
            token.content = text(field(entry, "content").value_or(element()), "added token content");
            token.special = flag(entry, "special", false);
            token.singleWord = flag(entry, "single_word", false);
            token.lstrip = flag(entry, "lstrip", false);
            token.rstrip = flag(entry, "rstrip", false);
            // Without the key, a special token is matched in the raw text and another added token
            // in the normalized text, so this line needs token.special to be set already.
            token.normalized = flag(entry, "normalized", !token.special);
            if (token.content.empty())
                fail("tokenizer.json: an added token has no content");
            added.push_back(std::move(token));
        }
    }
    // Made even when the list is empty, as is the pre-tokenizer below, so the other methods can
    // use both without a null check.
    tokenizer->m_added = std::make_unique<AddedVocabulary>(std::move(added));

    std::vector<PreTokenizer::Step> steps;
    if (const auto preTokenizer = field(root, "pre_tokenizer"))
        steps = preTokenizerSteps(*preTokenizer);
    tokenizer->m_preTokenizer = std::make_unique<PreTokenizer>(steps);
    if (const auto processor = field(root, "post_processor"))
        postProcessor(*processor, tokenizer->m_prefix, tokenizer->m_suffix);
    if (const auto decoder = field(root, "decoder"))
        decoderSteps(*decoder, tokenizer->m_decoder);
    // Frees the parsed tree, which is large for a big vocabulary. From here on root and every
    // element taken from it dangle; what is needed later, such as modelUnknown, was copied out.
    document.reset();

    // tokenizer_config.json: special tokens and the chat template
    std::vector<std::pair<std::string, std::string>> sources;
    if (const auto config = readConfig(dir.filePath(QStringLiteral("tokenizer_config.json")))) {
        tokenizer->m_bos = specialToken(*config, "bos_token");
        tokenizer->m_eos = specialToken(*config, "eos_token");
        tokenizer->m_unknown = specialToken(*config, "unk_token");
        // Stored under their config names because renderChatTemplate starts its context from this
        // list, so a template can write bos_token and the like. Tokens that the config lacks are
        // left out.
        for (const char* key : {"bos_token", "eos_token", "unk_token", "sep_token", "pad_token", "cls_token", "mask_token"})
            if (const auto token = specialToken(*config, key))
                tokenizer->m_specialTokens.emplace_back(key, *token);
        if (const TemplateValue* extra = config->member("additional_special_tokens"); extra && extra->arrayValue()) {
            TemplateValue::Array tokens;
            for (const TemplateValue& token : *extra->arrayValue())
                tokens.emplace_back(token.isString() ? *token.stringValue()
                                                     : configText(token.member("content"), "additional special token"));
            tokenizer->m_specialTokens.emplace_back("additional_special_tokens", std::move(tokens));
        }
        if (const TemplateValue* chatTemplate = config->member("chat_template"); chatTemplate && !chatTemplate->isNull()) {
            if (chatTemplate->isString()) {
                // A lone template gets the name that renderChatTemplate looks for when no tools
                // are given; a list brings its own names.
                sources.emplace_back("default", *chatTemplate->stringValue());
            } else if (chatTemplate->arrayValue()) {
                for (const TemplateValue& entry : *chatTemplate->arrayValue())
                    sources.emplace_back(configText(entry.member("name"), "chat template name"),
                                         configText(entry.member("template"), "chat template"));
            } else {
                fail("tokenizer_config.json: chat_template must be a string or a list of named templates");
            }
        }
    }
    // The config's unknown token wins over the model's. This comes after m_specialTokens is
    // filled, so templates see an unk_token only when the config itself names one.
    if (!tokenizer->m_unknown)
        tokenizer->m_unknown = modelUnknown;
    // A template file beside the config replaces the config's templates, as on the hub.
    if (const auto jinja = readTextFile(dir.filePath(QStringLiteral("chat_template.jinja")))) {
        // The whole list is replaced, named templates such as "tool_use" included. The .jinja file
        // wins over chat_template.json, which is then not even read.
        sources = {{"default", *jinja}};
    } else if (const auto file = readConfig(dir.filePath(QStringLiteral("chat_template.json")))) {
        sources = {{"default", configText(file->member("chat_template"), "chat_template of chat_template.json")}};
    }
    for (auto& [name, source] : sources)
        tokenizer->m_templates.emplace_back(name, ChatTemplate(source));
    return tokenizer;
}

// Each step works on the result of the one before, so the order from the file matters: a Replace
// before Lowercase sees the original case.
std::string Tokenizer::normalize(std::string_view text) const
{
    std::string out(text);
    for (const Normalization& normalization : m_normalizations) {
        using Kind = Normalization::Kind;
        if (normalization.kind == Kind::Replace) {
            replaceAll(out, normalization.from, normalization.to);
            continue;
        }
        // Tested anew for each step, as an earlier Replace may have brought in characters beyond
        // ASCII. Plain English text thus skips the trip through QString unless it has to be
        // lower-cased.
        const bool ascii = std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii && normalization.kind != Kind::Lowercase)
            continue; // every normal form of ASCII text is the text itself
        QString value = utf8::toQString(out);
        switch (normalization.kind) {
        case Kind::NFC: value = value.normalized(QString::NormalizationForm_C); break;
        case Kind::NFD: value = value.normalized(QString::NormalizationForm_D); break;
        case Kind::NFKC: value = value.normalized(QString::NormalizationForm_KC); break;
        case Kind::NFKD: value = value.normalized(QString::NormalizationForm_KD); break;
        case Kind::Lowercase: value = value.toLower(); break;
        // Cannot be reached, as Replace was handled above; it is here so that the switch names
        // every kind.
        case Kind::Replace: break;
        }
        out = value.toStdString();
    }
    return out;
}

// Appends to ids, so that callers can mix plain stretches with token ids found earlier. The text
// must already be free of the tokens the first split takes out.
void Tokenizer::encodePlain(std::string_view text, std::vector<int32_t>& ids) const
{
    const std::string normalized = normalize(text);
    // A second search, now in the normalized text, for added tokens that are to be matched there.
    // Their ids are taken as they stand, so neither the pre-tokenizer nor the merges can break
    // them up.
    for (const AddedVocabulary::Segment& segment : m_added->split(normalized, true)) {
        if (segment.token) {
            ids.push_back(*segment.token);
            continue;
        }
        for (const std::string& word : m_preTokenizer->split(segment.text))
            m_model->encodeWord(word, ids);
    }
}

// With prefix [1], suffix [2] and a text that encodes to [5, 6], the result is [1, 5, 6, 2], or
// [5, 6] without addSpecialTokens. Special tokens written in the text itself are matched either
// way; the flag covers only the ones the post-processor adds.
std::vector<int32_t> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const
{
    const std::string valid = utf8::lossy(text);
    std::vector<int32_t> ids;
    if (addSpecialTokens)
        ids = m_prefix;
    // Runs on text that is not yet normalized, since normalizing first could change a token's
    // spelling, for example by lower-casing it, so that it would no longer be found.
    for (const AddedVocabulary::Segment& segment : m_added->split(valid, false)) {
        if (segment.token)
            ids.push_back(*segment.token);
        else
            encodePlain(segment.text, ids);
    }
    if (addSpecialTokens)
        ids.insert(ids.end(), m_suffix.begin(), m_suffix.end());
    return ids;
}

// As the hubs decode: added tokens' texts go through the decoder too.
void Tokenizer::appendDecoded(const std::string& token, std::string& bytes) const
{
    // A byte-level vocabulary spells every byte as a printable character, so the token is mapped
    // back as a whole and the other decoder steps are not used.
    if (m_decoder.byteLevel) {
        bytes += ByteLevel::decode(token);
        return;
    }
    // Comes before the replacements, so that they cannot alter the text of a byte token. A token
    // of any other shape falls through to them.
    if (m_decoder.byteFallback)
        if (const auto byte = fallbackByte(token)) {
            bytes += static_cast<char>(*byte);
            return;
        }
    if (m_decoder.replacements.empty()) {
        bytes += token;
        return;
    }
    std::string text = token;
    for (const auto& [from, to] : m_decoder.replacements)
        replaceAll(text, from, to);
    bytes += text;
}

// Ids that neither vocabulary knows add nothing to the text and raise no error.
std::string Tokenizer::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const
{
    std::string bytes;
    for (int32_t id : ids) {
        // Added tokens are looked up first, here and in idToToken, so an id that is in both
        // vocabularies gives the same text from both methods. Only tokens marked special are
        // skipped on request; other added tokens are ordinary text.
        if (const AddedVocabulary::Token* token = m_added->find(id)) {
            if (!(skipSpecialTokens && token->special))
                appendDecoded(token->content, bytes);
            continue;
        }
        if (const std::string* token = m_model->idToToken(id))
            appendDecoded(*token, bytes);
    }
    // Done once at the end, as a character may be spread over tokens: "<0xC3>" and "<0xA9>" give
    // the two bytes of "é", and neither is valid text alone. For the same reason, texts decoded in
    // parts cannot simply be joined.
    return utf8::lossy(bytes);
}

std::optional<int32_t> Tokenizer::tokenToId(std::string_view token) const
{
    if (const auto id = m_added->idOf(token))
        return id;
    return m_model->tokenToId(token);
}

std::optional<std::string> Tokenizer::idToToken(int32_t id) const
{
    if (const AddedVocabulary::Token* token = m_added->find(id))
        return token->content;
    if (const std::string* token = m_model->idToToken(id))
        return *token;
    return std::nullopt;
}

std::string Tokenizer::renderChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                          const TemplateValue* additionalContext, bool addGenerationPrompt) const
{
    const ChatTemplate* chosen = nullptr;
    // With tools, "tool_use" wins wherever it stands in the list: it overrides a default chosen
    // earlier, and a default that comes later finds chosen already set. Without tools it is passed
    // over, so a model that has only that template throws below.
    for (const auto& [name, candidate] : m_templates) {
        if (tools && name == "tool_use")
            chosen = &candidate;
        else if (name == "default" && !chosen)
            chosen = &candidate;
    }
    if (!chosen)
        throw MissingChatTemplateError(m_templates.empty()
                                           ? "This model's tokenizer has no chat template"
                                           : "This model's tokenizer has several chat templates and none is the default");
    if (!messages.isArray())
        throw ChatTemplateError("The messages for the chat template must be a list");
    TemplateValue::Object context = m_specialTokens;
    context.emplace_back("messages", messages);
    // The name is in the context even without tools, as documents always is, so a template can
    // test it.
    context.emplace_back("tools", tools ? *tools : TemplateValue());
    context.emplace_back("documents", TemplateValue());
    context.emplace_back("add_generation_prompt", addGenerationPrompt);
    if (additionalContext && additionalContext->objectValue())
        for (const auto& member : *additionalContext->objectValue())
            context.push_back(member);
    return chosen->render(TemplateValue(std::move(context)));
}

// Set after the first byte of a special token's text inside a message, so the split no longer
// finds the token there; taken out again before that stretch is tokenized as plain text.
// U+10FFFF is a noncharacter, which no text of ours needs.
constexpr std::string_view kQuoteMark = "\xF4\x8F\xBF\xBF";

// Uses the same split as applyChatTemplate, so it finds what would be taken for a token there.
// "<s>" becomes "<", the mark, then "s>". Added tokens that are not special are left whole and
// still become their ids.
std::string Tokenizer::quoteSpecialTokens(std::string_view text) const
{
    std::string quoted;
    quoted.reserve(text.size());
    for (const AddedVocabulary::Segment& segment : m_added->split(text, false)) {
        const AddedVocabulary::Token* token = segment.token ? m_added->find(*segment.token) : nullptr;
        // The segment may hold more than the token, such as spaces that lstrip or rstrip took in,
        // so the token's own start has to be found. Plain segments get npos and are copied as they
        // are; past the test below, token is therefore not null.
        const size_t at = token && token->special ? segment.text.find(token->content) : std::string_view::npos;
        if (at == std::string_view::npos || token->content.empty()) {
            quoted += segment.text;
            continue;
        }
        quoted += segment.text.substr(0, at + 1);
        quoted += kQuoteMark;
        quoted += segment.text.substr(at + 1);
    }
    return quoted;
}

// Every string of value quoted, at any depth.
TemplateValue Tokenizer::quoteStrings(const TemplateValue& value) const
{
    if (const std::string* text = value.stringValue())
        return TemplateValue(quoteSpecialTokens(*text));
    if (const TemplateValue::Array* list = value.arrayValue()) {
        TemplateValue::Array quoted;
        for (const TemplateValue& item : *list)
            quoted.push_back(quoteStrings(item));
        return TemplateValue(std::move(quoted));
    }
    if (const TemplateValue::Object* members = value.objectValue()) {
        TemplateValue::Object quoted;
        // Member names are kept as they are; only the values are quoted.
        for (const auto& [name, item] : *members)
            quoted.emplace_back(name, quoteStrings(item));
        return TemplateValue(std::move(quoted));
    }
    return value;
}

// The messages with every text they carry quoted: a content string, the text parts of a
// content list, and the tool results an assistant message holds (Gemma's tool_responses),
// which come from outside as much as a tool message's content does.
TemplateValue Tokenizer::quoteMessages(const TemplateValue& messages) const
{
    const TemplateValue::Array* list = messages.arrayValue();
    // A value that is not a list goes on unchanged, and renderChatTemplate then reports it. In the
    // same way, messages and content parts that are not objects are passed through for the
    // template to deal with.
    if (!list)
        return messages;
    TemplateValue::Array quoted;
    for (const TemplateValue& message : *list) {
        const TemplateValue::Object* members = message.objectValue();
        if (!members) {
            quoted.push_back(message);
            continue;
        }
        TemplateValue::Object copy;
        for (const auto& [name, value] : *members) {
            if (name == "content" && value.stringValue()) {
                copy.emplace_back(name, quoteSpecialTokens(*value.stringValue()));
            } else if (name == "content" && value.arrayValue()) {
                TemplateValue::Array parts;
                for (const TemplateValue& part : *value.arrayValue()) {
                    const TemplateValue::Object* fields = part.objectValue();
                    if (!fields) {
                        parts.push_back(part);
                        continue;
                    }
                    TemplateValue::Object partCopy;
                    for (const auto& [field, text] : *fields)
                        partCopy.emplace_back(field, field == "text" && text.stringValue()
                                                         ? TemplateValue(quoteSpecialTokens(*text.stringValue()))
                                                         : text);
                    parts.emplace_back(std::move(partCopy));
                }
                copy.emplace_back(name, std::move(parts));
            } else if (name == "tool_responses") {
                copy.emplace_back(name, quoteStrings(value));
            } else {
                // Members such as the role keep their exact text, since templates compare them
                // with fixed words.
                copy.emplace_back(name, value);
            }
        }
        quoted.emplace_back(std::move(copy));
    }
    return TemplateValue(std::move(quoted));
}

// The steps depend on their order: quote the messages, render, split, then remove the marks from
// the plain stretches. Special tokens that the template itself writes carry no mark, so the split
// turns them into their ids. The prefix and suffix of encode are not added, as the template writes
// its own tokens and a begin token could otherwise come twice.
std::vector<int32_t> Tokenizer::applyChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                                  const TemplateValue* additionalContext) const
{
    // The final true asks the template for the opening of the assistant's turn, so that the model
    // goes on with an answer.
    const std::string rendered
        = utf8::lossy(renderChatTemplate(quoteMessages(messages), tools, additionalContext, true));
    std::vector<int32_t> ids;
    for (const AddedVocabulary::Segment& segment : m_added->split(rendered, false)) {
        if (segment.token) {
            ids.push_back(*segment.token);
            continue;
        }
        std::string plain(segment.text);
        // After an erase the text behind the mark moves up to at, so the search goes on from there
        // without skipping anything.
        for (size_t at = plain.find(kQuoteMark); at != std::string::npos; at = plain.find(kQuoteMark, at))
            plain.erase(at, kQuoteMark.size());
        // The stretch goes straight to encodePlain, not to encode, which would split it again and
        // find the very tokens that the mark had hidden.
        encodePlain(plain, ids);
    }
    return ids;
}

} // namespace vorlex::runtime
