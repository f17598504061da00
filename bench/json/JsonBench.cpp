// Parsing into and writing from JSONValue, against the DOMs of Qt, nlohmann-json, RapidJSON
// and simdjson on the same inputs in the same run; the ratios are printed at the end.

#include "Documents.h"

#include "foundation/JSONValue.h"
#include "support/RatioReporter.h"

#include <QtCore/QJsonDocument>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using vorlex::JSONValue;

namespace {

// One input of the benchmark. The name becomes the middle part of benchmark names such as
// parse/mixed-2MB/nlohmann, which printTable builds again to look up the times.
struct Case {
    const char* name;
    std::vector<std::string> texts;
};

// main fills this completely before registering anything. The registered lambdas keep references
// to the elements, so adding a case later could reallocate the vector and leave them dangling.
std::vector<Case> cases;

// These labels are both the last part of the registered names and the table's lookup keys, so the
// two uses must stay identical.
const char* const ours = "JSONValue";
const char* const viaSimdjson = "simdjson→JSONValue";
const char* const libraries[] = {"QJsonDocument", "nlohmann", "RapidJSON", "simdjson", viaSimdjson};

// simdjson's DOM turned into JSONValue: the other way to parse that was measured.
JSONValue convert(simdjson::dom::element e)
{
    using T = simdjson::dom::element_type;
    // Recurses once per nesting level. The depth is bounded by the parser that made the element,
    // which registerParse limits to JSONValue::maxDepth.
    switch (e.type()) {
    case T::ARRAY: {
        simdjson::dom::array array;
        if (e.get_array().get(array) != simdjson::SUCCESS)
            break;
        JSONValue::Array items;
        // The size is only a hint for the reservation; the loop decides how many items are added.
        items.reserve(array.size());
        for (simdjson::dom::element child : array)
            items.push_back(convert(child));
        return JSONValue(std::move(items));
    }
    case T::OBJECT: {
        simdjson::dom::object object;
        if (e.get_object().get(object) != simdjson::SUCCESS)
            break;
        JSONValue::Object members;
        members.reserve(object.size());
        // The key is copied because simdjson hands out a view into the parser's buffer, which the
        // next parse overwrites. With duplicate keys the last value wins.
        for (simdjson::dom::key_value_pair member : object)
            members.insert_or_assign(std::string(member.key), convert(member.value));
        return JSONValue(std::move(members));
    }
    case T::INT64:
        // All numbers end up as doubles, so integers beyond 2^53 may be rounded: 9007199254740993
        // becomes 9007199254740992.
        return JSONValue(double(e.get_int64().value_unsafe()));
    case T::UINT64:
        return JSONValue(double(e.get_uint64().value_unsafe()));
    case T::DOUBLE:
        // value_unsafe skips the error check, which is sound here because type() has already
        // selected the matching branch.
        return JSONValue(e.get_double().value_unsafe());
    case T::STRING:
        return JSONValue(e.get_string().value_unsafe());
    case T::BOOL:
        return JSONValue(e.get_bool().value_unsafe());
    case T::NULL_VALUE:
        break;
    }
    // Reached for a JSON null, and for a container that could not be read.
    return JSONValue();
}

// Every benchmark runs several times and the fastest run counts: the machine may be shared,
// and interference only ever adds time.
template <typename Fn>
void add(const std::string& name, Fn fn)
{
    // The "min" statistic is added to the library's own aggregates, and the display shows only the
    // aggregates instead of each repetition.
    benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Runs fn over every text of the case per iteration and counts the bytes.
template <typename Fn>
void overTexts(benchmark::State& state, const Case& c, Fn fn)
{
    // Summed before the timed loop, so that counting costs nothing in the measurement.
    std::size_t bytes = 0;
    for (const std::string& t : c.texts)
        bytes += t.size();
    for (auto _ : state)
        for (const std::string& t : c.texts)
            fn(t);
    // One iteration covers all texts of the case, so the total is iterations times the sum of
    // their sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Registers the parse benchmarks of one case; nothing runs until main starts them. Because c is
// itself a reference, capturing it by reference binds the lambdas to the element in cases, not to
// this function's parameter.
void registerParse(const Case& c)
{
    const std::string prefix = std::string("parse/") + c.name + "/";
    add(prefix + ours, [&c](benchmark::State& s) {
        overTexts(s, c, [](const std::string& t) {
            // The value is also destroyed inside the timed loop, so freeing the tree is part of
            // the figure, as it is for the Qt, nlohmann and RapidJSON documents.
            JSONValue v = JSONValue::parse(std::string_view(t));
            benchmark::DoNotOptimize(v);
        });
    });
    add(prefix + "QJsonDocument", [&c](benchmark::State& s) {
        overTexts(s, c, [](const std::string& t) {
            // fromRawData wraps the text without copying it, so no copy of the input is charged to
            // Qt.
            QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromRawData(t.data(), qsizetype(t.size())));
            benchmark::DoNotOptimize(d);
        });
    });
    add(prefix + "nlohmann", [&c](benchmark::State& s) {
        overTexts(s, c, [](const std::string& t) {
            nlohmann::json j = nlohmann::json::parse(t.begin(), t.end());
            benchmark::DoNotOptimize(j);
        });
    });
    add(prefix + "RapidJSON", [&c](benchmark::State& s) {
        overTexts(s, c, [](const std::string& t) {
            rapidjson::Document d;
            // A new Document for each text means its allocator starts empty every time.
            d.Parse(t.data(), t.size());
            benchmark::DoNotOptimize(d);
        });
    });
    add(prefix + "simdjson", [&c](benchmark::State& s) {
        // simdjson at its best: padded input prepared ahead, one parser reused.
        std::vector<simdjson::padded_string> padded;
        // Each padded_string is a copy of the text with the spare bytes simdjson may read past its
        // end. The copies are made outside the timed loop.
        for (const std::string& t : c.texts)
            padded.emplace_back(t);
        // The parser keeps its buffers between texts, so an element is valid only until the next
        // parse.
        simdjson::dom::parser parser;
        std::size_t bytes = 0;
        for (const std::string& t : c.texts)
            bytes += t.size();
        // Written out instead of using overTexts, which would hand over the plain strings and not
        // the padded ones; the byte count is therefore repeated here.
        for (auto _ : s)
            for (const auto& p : padded) {
                simdjson::dom::element e;
                if (parser.parse(p).get(e) != simdjson::SUCCESS)
                    s.SkipWithError("simdjson refused the input");
                benchmark::DoNotOptimize(e);
            }
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(bytes));
    });
    add(prefix + viaSimdjson, [&c](benchmark::State& s) {
        // As JSONValue::parse would have to: unpadded input, depth limited to ours.
        simdjson::dom::parser parser(simdjson::SIMDJSON_MAXSIZE_BYTES);
        // Sets room for 65,536 bytes and the nesting limit ahead of the timed loop.
        if (parser.allocate(1 << 16, JSONValue::maxDepth) != simdjson::SUCCESS)
            s.SkipWithError("simdjson could not allocate");
        overTexts(s, c, [&parser](const std::string& t) {
            simdjson::dom::element e;
            // Stays null if simdjson refuses the text. convert copies what it needs, so v does not
            // depend on the parser's buffers.
            JSONValue v;
            if (parser.parse(t.data(), t.size()).get(e) == simdjson::SUCCESS)
                v = convert(e);
            benchmark::DoNotOptimize(v);
        });
    });
}

// Registers the write benchmarks of one case. Each parses the texts before its timed loop, so only
// turning the finished tree into text is measured. There is no benchmark for simdjson→JSONValue
// here, since that differs only in parsing.
void registerWrite(const Case& c)
{
    const std::string prefix = std::string("write/") + c.name + "/";
    add(prefix + ours, [&c](benchmark::State& s) {
        std::vector<JSONValue> values;
        for (const std::string& t : c.texts)
            values.push_back(JSONValue::parse(std::string_view(t)));
        for (auto _ : s)
            for (const JSONValue& v : values) {
                std::string text = v.jsonString();
                benchmark::DoNotOptimize(text);
            }
    });
    add(prefix + "QJsonDocument", [&c](benchmark::State& s) {
        std::vector<QJsonDocument> values;
        for (const std::string& t : c.texts)
            values.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(t)));
        for (auto _ : s)
            for (const QJsonDocument& v : values) {
                // Compact leaves out indentation, as the default dump() of nlohmann and the plain
                // RapidJSON Writer do, so the libraries write comparable text.
                QByteArray text = v.toJson(QJsonDocument::Compact);
                benchmark::DoNotOptimize(text);
            }
    });
    add(prefix + "nlohmann", [&c](benchmark::State& s) {
        std::vector<nlohmann::json> values;
        for (const std::string& t : c.texts)
            values.push_back(nlohmann::json::parse(t));
        for (auto _ : s)
            for (const nlohmann::json& v : values) {
                std::string text = v.dump();
                benchmark::DoNotOptimize(text);
            }
    });
    add(prefix + "RapidJSON", [&c](benchmark::State& s) {
        // Sized up front and parsed in place, because a RapidJSON Document cannot be copied.
        std::vector<rapidjson::Document> values(c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            values[i].Parse(c.texts[i].data(), c.texts[i].size());
        for (auto _ : s)
            for (const rapidjson::Document& v : values) {
                // A new buffer each time makes its growth part of the cost, like the new strings
                // of the other libraries.
                rapidjson::StringBuffer buffer;
                rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                v.Accept(writer);
                benchmark::DoNotOptimize(buffer.GetString());
            }
    });
    add(prefix + "simdjson", [&c](benchmark::State& s) {
        // One parser per document: a DOM element lives only as long as its parser.
        std::vector<std::unique_ptr<simdjson::dom::parser>> parsers;
        std::vector<simdjson::dom::element> values;
        for (const std::string& t : c.texts) {
            // Held by pointer so that the parser stays at the same address when the vector grows;
            // the elements refer to data inside it.
            parsers.push_back(std::make_unique<simdjson::dom::parser>());
            values.push_back(parsers.back()->parse(t).value());
        }
        for (auto _ : s)
            for (const simdjson::dom::element& v : values) {
                std::string text = simdjson::to_string(v);
                benchmark::DoNotOptimize(text);
            }
    });
}

// A time in the unit that reads best.
std::string format(double seconds)
{
    // 0.0025 s gives "2.50 ms" and 0.000012 s gives "12.0 us". Times of a second or more stay in
    // milliseconds.
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

// Each cell: how many times longer the other library took than JSONValue (above 1 means
// JSONValue is faster), with that library's own time.
void printTable(const vorlex::bench::RatioReporter& reporter)
{
    const auto seconds = [&](const std::string& name) { return reporter.fastest(name); };
    struct Target {
        const char* library;
        double parse;
        double write;
    };
    // The factors are the least speed-up wanted for parsing and for writing; 0 means no target, as
    // for writing against QJsonDocument.
    const Target targets[] = {{"nlohmann", 3, 3}, {"QJsonDocument", 2, 0}};
    bool allMet = true;
    std::printf("\nJSONValue speed-up (other library's time / JSONValue's time; >1 = JSONValue faster)\n");
    std::printf("%-22s %12s", "benchmark", "JSONValue");
    for (const char* lib : libraries)
        std::printf(" %24s", lib);
    std::printf("\n");
    for (const char* op : {"parse", "write"}) {
        for (const Case& c : cases) {
            const std::string prefix = std::string(op) + "/" + c.name + "/";
            const double base = seconds(prefix + ours);
            std::printf("%-22s %12s", (std::string(op) + " " + c.name).c_str(), format(base).c_str());
            for (const char* lib : libraries) {
                const double other = seconds(prefix + lib);
                // A time of 0 on either side prints a dash, which also avoids dividing by zero.
                // Otherwise 2 ms for JSONValue and 7 ms for the library give "3.50x (7.00 ms)".
                if (other == 0 || base == 0) {
                    std::printf(" %24s", "-");
                    continue;
                }
                char cell[64];
                std::snprintf(cell, sizeof cell, "%.2fx (%s)", other / base, format(other).c_str());
                std::printf(" %24s", cell);
            }
            std::printf("\n");
            for (const Target& t : targets) {
                const double want = std::string(op) == "parse" ? t.parse : t.write;
                const double other = seconds(prefix + t.library);
                // With a target of 3, times of 5 ms and 2 ms give 2.5 and print a line below the
                // row. A missed target changes only the printed text, not the exit code.
                if (want > 0 && base > 0 && other / base < want) {
                    allMet = false;
                    std::printf("  below target: %s %s against %s: %.2fx, want %.0fx\n", op, c.name, t.library,
                                other / base, want);
                }
            }
        }
    }
    // The factors are spelled out again in this text, so a change in targets must be made here
    // too.
    std::printf("\nTargets (parse: 3x nlohmann, 2x QJsonDocument; write: 3x nlohmann): %s\n",
                allMet ? "all met" : "NOT all met");
}

} // namespace

// The order matters: flags first, then the inputs and their check, then registration, the run and
// the table.
int main(int argc, char** argv)
{
    // Repetitions of all benchmarks run in random order, so a busy moment of a shared machine
    // falls on every library alike; flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the user's flags.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    // streamEvents already returns the list of texts, while the other two return one string each
    // and are wrapped in braces as a list of one.
    cases.push_back({"sse-events", jsonbench::streamEvents()});
    cases.push_back({"base64-20MB", {jsonbench::imageBody()}});
    cases.push_back({"mixed-2MB", {jsonbench::mixedDocument()}});
    // Each text must parse to something other than null before anything is timed, so that no
    // figure comes from a parser giving up early. None of the generated texts is itself a plain
    // null.
    for (const Case& c : cases)
        for (const std::string& t : c.texts)
            if (JSONValue::parse(std::string_view(t)).isNull()) {
                std::fprintf(stderr, "%s: generated text does not parse\n", c.name);
                return 1;
            }
    for (const Case& c : cases)
        registerParse(c);
    for (const Case& c : cases)
        registerWrite(c);
    // Collects the results during the run; printTable can read them only after
    // RunSpecifiedBenchmarks has returned.
    vorlex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
