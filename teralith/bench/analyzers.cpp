// Throughput of the registered analyzers and of the stored-document form, in bytes of
// input per second. Fixed inputs, so runs compare.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/document_deserializer.hpp"
#include "teralith/schema/document_serializer.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"

namespace {

using namespace teralith;

// Times named analyzers over fixed texts, and a four-field document serialized and read back. The
// analyzer benchmarks share analyze(), which receives a finished text, so building it is not
// timed. Both kinds report bytes per second, and the analyzers also report tokens per second.
std::string english_text() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "The Quick brown foxes were Running over 42 lazy dogs, again and again. ";
  return text;
}

std::string mixed_text() {
  std::string text;
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the "c" after \x89 and the "e" after \x9F would join the escape.
  for (int i = 0; i < 2000; ++i) text += "\xC3\x89" "cole \xE6\x90\x9C\xE7\xB4\xA2\xE5\xBC\x95\xE6\x93\x8E \xCE\xA3\xCE\x91\xCE\xA3 Stra\xC3\x9F" "e ";
  return text;
}

void analyze(benchmark::State& state, const char* name, const std::string& text) {
  auto analyzer = *TokenizerManager::default_manager().get(name);
  size_t tokens = 0;
  for (auto _ : state) {
    auto stream = analyzer.token_stream(text);
    // DoNotOptimize keeps the token text in use, so the compiler cannot drop the work being
    // measured.
    stream.process([&](const Token& t) { benchmark::DoNotOptimize(t.text.data()); ++tokens; });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // kIsRate divides the total over the iterations by the elapsed time.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_DefaultEnglish(benchmark::State& s) { analyze(s, "default", english_text()); }
void BM_DefaultMixedScripts(benchmark::State& s) { analyze(s, "default", mixed_text()); }
void BM_EnStemEnglish(benchmark::State& s) { analyze(s, "en_stem", english_text()); }
void BM_WhitespaceEnglish(benchmark::State& s) { analyze(s, "whitespace", english_text()); }

void BM_StoredDocumentRoundTrip(benchmark::State& state) {
  SchemaBuilder builder;
  // The order of the names matters: the loop below addresses these fields as 0 to 3.
  for (const char* name : {"path", "name", "relative_path", "body"}) builder.add_text_field(name, TextOptions() | STORED);
  const Schema schema = std::move(builder).build();
  const std::string body = english_text();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    CompactDoc doc;
    (void)doc.add_text(Field(0), "/wiki/notes/page.md");
    (void)doc.add_text(Field(1), "page");
    (void)doc.add_text(Field(2), "notes/page.md");
    (void)doc.add_text(Field(3), body);
    // Clearing keeps the capacity, so later iterations do not pay for growing the buffer again.
    bytes.clear();
    (void)BinaryDocumentSerializer(bytes, schema).serialize_doc(doc);
    auto reader = BinaryDocumentDeserializer::from_reader(bytes, 2);
    auto back = CompactDoc::deserialize(*reader);
    benchmark::DoNotOptimize(back);
  }
  // The document is the same each time, so the last serialized size stands for each iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_DefaultEnglish);
BENCHMARK(BM_DefaultMixedScripts);
BENCHMARK(BM_EnStemEnglish);
BENCHMARK(BM_WhitespaceEnglish);
BENCHMARK(BM_StoredDocumentRoundTrip);

}  // namespace

BENCHMARK_MAIN();
