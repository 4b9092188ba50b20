// A project-like tree (objects with names, transforms, flags, attribute
// groups and nested children) of about QD_BENCH_TEXT_MB megabytes of serial
// text (100 by default), and the same content as a JSON document. Measured
// in one run: reading the text (ours: set_text; peer: Document::Parse),
// reading and converting every value, and writing (ours: get_text of a tree
// made by the program and of a tree read from text; peer: PrettyWriter).
// Read alone is quoted beside read-and-convert: the peer converts its
// numbers while it parses, ours when a value is asked for. Both writers
// format every number (ours: values set natively, so no stored spelling is
// copied back). The memory that a read tree holds is printed beside the
// peer's document.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_group.h"

#include "bench_report/bench_report.h"

namespace {

// Deterministic pseudo-random numbers for the content.
struct Lcg {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    double real() { return (next() % 2000000) / 1000.0 - 1000.0; }
};

void add_object(ParserGroup& root, const unsigned int& index, Lcg& random)
{
    CoreString name("object_");
    name += index;
    ParserGroup* object = root.add_group(name);
    CoreString label("Object number ");
    label += index;
    object->add_entry("name")->add_string(label);
    object->add_entry("class_name")->add_string(index % 3 ? "GeometryPolymesh" : "LightPhysicalSphere");
    object->add_entry("id")->add_int(static_cast<int>(index));
    object->add_entry("visible")->add_bool(index % 5 != 0);
    ParserEntry* translate = object->add_entry("translate");
    ParserEntry* rotate = object->add_entry("rotate");
    ParserEntry* scale = object->add_entry("scale");
    for (int k = 0; k < 3; ++k) {
        translate->add_double(random.real());
        rotate->add_double(random.real() / 8.0);
        scale->add_double(1.0 + (random.next() % 100) / 100.0);
    }
    ParserGroup* attributes = object->add_group("attributes");
    for (int a = 0; a < 8; ++a) {
        CoreString attribute("attribute_");
        attribute += a;
        ParserEntry* entry = attributes->add_entry(attribute);
        if (a % 4 == 0) entry->add_string("texture/path/map_" + CoreString() + static_cast<int>(random.next() % 1000) + ".exr");
        else if (a % 4 == 1) entry->add_int(static_cast<int>(random.next() % 100000));
        else entry->add_double(random.real());
    }
    ParserGroup* children = object->add_group("children");
    for (int c = 0; c < 2; ++c) {
        CoreString child("child_");
        child += c;
        ParserGroup* group = children->add_group(child);
        group->add_entry("kind")->add_string(c ? "shader" : "transform");
        group->add_entry("intensity")->add_double(random.real());
        ParserEntry* color = group->add_entry("color");
        for (int k = 0; k < 3; ++k) color->add_double((random.next() % 1000) / 1000.0);
    }
}

void build_tree(ParserGroup& root, const unsigned long long& target_bytes)
{
    Lcg random;
    CoreString probe;
    add_object(root, 0, random);
    root.get_text(probe, false, true, 1);
    const unsigned long long per_object = probe.get_length();
    const unsigned int count = static_cast<unsigned int>(target_bytes / per_object);
    for (unsigned int i = 1; i < count; ++i) add_object(root, i, random);
}

void to_json(const ParserGroup& group, rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator);

void value_to_json(const ParserValue& value, rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator)
{
    switch (value.get_type()) {
    case ParserValue::TYPE_GROUP: to_json(*value.get_group(), out, allocator); break;
    case ParserValue::TYPE_BOOL: out.SetBool(value.get_as_bool()); break;
    case ParserValue::TYPE_INT: out.SetInt(value.get_as_int()); break;
    case ParserValue::TYPE_DOUBLE: out.SetDouble(value.get_as_double()); break;
    default: {
        const CoreString& s = value.get_as_string();
        out.SetString(s.get_data(), s.get_length(), allocator);
        break;
    }
    }
}

void to_json(const ParserGroup& group, rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator)
{
    out.SetObject();
    for (const ParserEntry* entry : group.get_all_entries()) {
        rapidjson::Value key(entry->get_name().get_data(), entry->get_name().get_length(), allocator);
        rapidjson::Value item;
        if (entry->get_value_count() == 1) {
            value_to_json(*entry->get_value(0), item, allocator);
        } else {
            item.SetArray();
            for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
                rapidjson::Value v;
                value_to_json(*entry->get_value(i), v, allocator);
                item.PushBack(v, allocator);
            }
        }
        out.AddMember(key, item, allocator);
    }
}

// Shared inputs, made once.
struct Inputs {
    CoreString text;       // our serial text of the tree
    std::string json;      // the same content as pretty JSON
    unsigned long long target = 0;
    Inputs()
    {
        const char* mb = std::getenv("QD_BENCH_TEXT_MB");
        target = (mb ? std::strtoull(mb, nullptr, 10) : 100ull) * 1000000ull;
        ParserGroup root("root");
        build_tree(root, target);
        root.get_text(text, false, true, 1);
        rapidjson::Document document;
        to_json(root, document, document.GetAllocator());
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        document.Accept(writer);
        json.assign(buffer.GetString(), buffer.GetSize());
        std::printf("serial text %.1f MB, JSON %.1f MB\n", text.get_length() / 1e6, json.size() / 1e6);
    }
};

const Inputs& inputs()
{
    static const Inputs s_inputs;
    return s_inputs;
}

// Every value converted through the entry's typed getters, as callers read
// entries.
double walk(const ParserGroup& group)
{
    double sum = 0.0;
    for (ParserEntry* entry : group.get_all_entries()) {
        for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
            switch (entry->get_value_type(i)) {
            case ParserValue::TYPE_GROUP: sum += walk(*entry->get_group(i)); break;
            case ParserValue::TYPE_STRING: sum += entry->get_string(i).get_length(); break;
            default: sum += entry->get_double(i); break;
            }
        }
    }
    return sum;
}

double walk(const rapidjson::Value& value)
{
    if (value.IsObject()) {
        double sum = 0.0;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) sum += walk(it->value);
        return sum;
    }
    if (value.IsArray()) {
        double sum = 0.0;
        for (const auto& item : value.GetArray()) sum += walk(item);
        return sum;
    }
    if (value.IsString()) return value.GetStringLength();
    if (value.IsBool()) return value.GetBool() ? 1.0 : 0.0;
    return value.GetDouble();
}

void ours_read(benchmark::State& state)
{
    const CoreString& text = inputs().text;
    for (auto _ : state) {
        ParserGroup* root = new ParserGroup("root");
        root->set_text(text, default_parser_serial_version, nullptr);
        benchmark::DoNotOptimize(root->get_entry_count());
        // Trees are freed outside the timing, as below; malloc_trim settles
        // the allocator's deferred work for the freed blocks there too.
        state.PauseTiming();
        delete root;
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.get_length());
}

void peer_read(benchmark::State& state)
{
    const std::string& json = inputs().json;
    for (auto _ : state) {
        rapidjson::Document* document = new rapidjson::Document;
        document->Parse(json.data(), json.size());
        benchmark::DoNotOptimize(document->MemberCount());
        state.PauseTiming();
        delete document;
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}

void ours_read_and_convert(benchmark::State& state)
{
    const CoreString& text = inputs().text;
    for (auto _ : state) {
        ParserGroup* root = new ParserGroup("root");
        root->set_text(text, default_parser_serial_version, nullptr);
        benchmark::DoNotOptimize(walk(*root));
        state.PauseTiming();
        delete root;
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.get_length());
}

void peer_read_and_convert(benchmark::State& state)
{
    const std::string& json = inputs().json;
    for (auto _ : state) {
        rapidjson::Document* document = new rapidjson::Document;
        document->Parse(json.data(), json.size());
        benchmark::DoNotOptimize(walk(*document));
        state.PauseTiming();
        delete document;
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}

// Sets every number and flag natively, so that a writer formats it as the
// peer's writer formats its numbers.
void make_native(ParserGroup& group)
{
    for (ParserEntry* entry : group.get_all_entries()) {
        for (unsigned int i = 0; i < entry->get_value_count(); ++i) {
            switch (entry->get_value_type(i)) {
            case ParserValue::TYPE_GROUP: make_native(*entry->get_group(i)); break;
            case ParserValue::TYPE_BOOL: entry->set_bool(entry->get_bool(i), i); break;
            case ParserValue::TYPE_INT: entry->set_int(entry->get_int(i), i); break;
            case ParserValue::TYPE_DOUBLE: entry->set_double(entry->get_double(i), i); break;
            default: break;
            }
        }
    }
}

// Resident bytes of the process: the arena's large blocks are mappings of
// their own, which the allocator's counts do not see.
unsigned long long resident_bytes()
{
    unsigned long long size = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%llu %llu", &size, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Writing a tree the program made: every number gets its text here.
void ours_write(benchmark::State& state)
{
    unsigned long long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParserGroup* root = new ParserGroup("root");
        build_tree(*root, inputs().target);
        make_native(*root);
        CoreString out;
        out.reserve(inputs().text.get_length() + 1);
        state.ResumeTiming();
        root->get_text(out, false, true, 1);
        bytes += out.get_length();
        state.PauseTiming();
        delete root;
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}

void peer_write(benchmark::State& state)
{
    rapidjson::Document document;
    document.Parse(inputs().json.data(), inputs().json.size());
    unsigned long long bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        buffer.Reserve(inputs().json.size() + 1);
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        document.Accept(writer);
        bytes += buffer.GetSize();
    }
    state.SetBytesProcessed(bytes);
}

// Writing a tree read from text, its numbers converted and set (as the
// peer's document holds them): every number is formatted.
void ours_write_read_tree(benchmark::State& state)
{
    ParserGroup root("root");
    root.set_text(inputs().text, default_parser_serial_version, nullptr);
    make_native(root);
    unsigned long long bytes = 0;
    for (auto _ : state) {
        CoreString out;
        out.reserve(inputs().text.get_length() + 1);
        root.get_text(out, false, true, 1);
        bytes += out.get_length();
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(ours_read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(peer_read)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ours_read_and_convert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(peer_read_and_convert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ours_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(peer_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ours_write_read_tree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    inputs();
    {
        // What a read tree holds, against the text it was read from.
        malloc_trim(0);
        const unsigned long long before = resident_bytes();
        ParserGroup* root = new ParserGroup("root");
        root->set_text(inputs().text, default_parser_serial_version, nullptr);
        const unsigned long long ours = resident_bytes() - before;
        delete root;
        malloc_trim(0);
        const unsigned long long peer_before = resident_bytes();
        rapidjson::Document* document = new rapidjson::Document;
        document->Parse(inputs().json.data(), inputs().json.size());
        const unsigned long long peer = resident_bytes() - peer_before;
        delete document;
        malloc_trim(0);
        std::printf("memory of a read tree: ours %.1f MB (%.2fx the text), peer %.1f MB (%.2fx its JSON)\n",
                    ours / 1e6, double(ours) / inputs().text.get_length(), peer / 1e6,
                    double(peer) / inputs().json.size());
    }
    // The same content is fewer bytes as serial text than as JSON: each case
    // compares the time for the same content, and per byte of text.
    bench_report::RatioReporter reporter("qd_text_parser");
    const std::pair<const char*, const char*> pairs[] = {{"read", "peer_read"},
                                                         {"read_and_convert", "peer_read_and_convert"},
                                                         {"write", "peer_write"},
                                                         {"write_read_tree", "peer_write"}};
    for (const auto& [name, peer] : pairs) {
        const std::string ours = std::string("ours_") + name;
        reporter.add_pair(name, ours, peer);
        reporter.add_pair(std::string(name) + "_per_byte", ours, peer, bench_report::Measure::PER_ITEM);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
