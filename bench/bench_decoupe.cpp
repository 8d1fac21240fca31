// Time of the cutter of plain text on runs without blanks, where each byte can open or
// close a quotation or end a sentence (the cutter must stay linear there), and on the
// same bytes with blanks between them, for comparison.
//
//   bench_decoupe [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <string>

#include "decoupe.h"

namespace {

std::string repete(const std::string &motif, size_t octets, bool blancs) {
  std::string s;
  while (s.size() < octets) s += motif + (blancs ? " " : "");
  return s;
}

void cas(benchmark::State &state, const char *motif, bool blancs) {
  const std::string texte = repete(motif, static_cast<size_t>(state.range(0)), blancs);
  size_t jetons = 0;
  for (auto _ : state) {
    jetons = 0;
    for (const auto &p : decoupe_texte(texte)) jetons += p.size();
    benchmark::DoNotOptimize(jetons);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
  state.counters["tokens"] = static_cast<double>(jetons);
}

void BM_VirguleGuillemet(benchmark::State &s) { cas(s, ",\"", false); }
void BM_GuillemetsVirgule(benchmark::State &s) { cas(s, "'',", false); }
void BM_QuestionLettre(benchmark::State &s) { cas(s, "?a", false); }
void BM_GuillemetParenthese(benchmark::State &s) { cas(s, "\"(", false); }
void BM_PointParenthese(benchmark::State &s) { cas(s, "a.)", false); }
void BM_VirguleGuillemetBlancs(benchmark::State &s) { cas(s, ",\"", true); }

// 80 KB and 200 KB, the sizes that took 14 s and 78 s for ,"
BENCHMARK(BM_VirguleGuillemet)->Arg(80000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuillemetsVirgule)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuestionLettre)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuillemetParenthese)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointParenthese)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirguleGuillemetBlancs)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
