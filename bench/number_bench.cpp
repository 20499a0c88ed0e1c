#include "ardune/number_format.h"
#include "belmire/number_parse.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Power of two, so the loops cycle through the data with a mask.
constexpr std::size_t kValues = 4096;

enum class Kind { kCoordinates, kNormals };

std::vector<float> meshFloats(Kind kind) {
    std::mt19937 random(kind == Kind::kCoordinates ? 11u : 12u);
    const float limit = kind == Kind::kCoordinates ? 1000.0f : 1.0f;
    std::uniform_real_distribution<float> spread(-limit, limit);
    std::vector<float> values(kValues);
    for (auto& v : values) v = spread(random);
    return values;
}

std::vector<std::int32_t> meshIndices() {
    std::mt19937 random(13u);
    std::uniform_int_distribution<std::int32_t> spread(0, 200'000);
    std::vector<std::int32_t> values(kValues);
    for (auto& v : values) v = spread(random);
    return values;
}

// NUL-terminated texts, so the stdio baselines can read them too.
template <class Value>
std::vector<std::string> asTexts(const std::vector<Value>& values) {
    std::vector<std::string> texts;
    for (Value v : values) {
        char buffer[ardune::kMaxNumberChars];
        char* end;
        if constexpr (std::is_same_v<Value, float>) {
            end = ardune::formatFloatF(buffer, v);
        } else {
            end = ardune::formatInt(buffer, v);
        }
        texts.emplace_back(buffer, end);
    }
    return texts;
}

void BM_FormatFloatF(benchmark::State& state, Kind kind) {
    const auto values = meshFloats(kind);
    char buffer[ardune::kMaxNumberChars];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ardune::formatFloatF(buffer, values[i++ & (kValues - 1)]));
        benchmark::ClobberMemory();
    }
}

void BM_SnprintfF(benchmark::State& state, Kind kind) {
    const auto values = meshFloats(kind);
    char buffer[ardune::kMaxNumberChars];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(values[i++ & (kValues - 1)])));
        benchmark::ClobberMemory();
    }
}

void BM_FormatInt(benchmark::State& state) {
    const auto values = meshIndices();
    char buffer[ardune::kMaxNumberChars];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ardune::formatInt(buffer, values[i++ & (kValues - 1)]));
        benchmark::ClobberMemory();
    }
}

void BM_SnprintfInt(benchmark::State& state) {
    const auto values = meshIndices();
    char buffer[ardune::kMaxNumberChars];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%i", values[i++ & (kValues - 1)]));
        benchmark::ClobberMemory();
    }
}

// The texts one after another, each followed by a tab, as a list line holds them: the parsers see
// the rest of the line (and of the file) after each number, as they do in belmire.
template <class Value>
std::string asLine(const std::vector<Value>& values) {
    std::string line;
    for (const std::string& text : asTexts(values)) line += text + '\t';
    return line;
}

void BM_ParseFloat(benchmark::State& state, Kind kind) {
    const std::string line = asLine(meshFloats(kind));
    std::size_t at = 0;
    for (auto _ : state) {
        float value;
        const std::size_t used = belmire::parseFloat(std::string_view(line).substr(at), value);
        benchmark::DoNotOptimize(value);
        at += used + 1;
        if (at >= line.size()) at = 0;
    }
}

void BM_Strtof(benchmark::State& state, Kind kind) {
    const auto texts = asTexts(meshFloats(kind));
    std::size_t i = 0;
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(std::strtof(texts[i++ & (kValues - 1)].c_str(), &end));
        benchmark::DoNotOptimize(end);
    }
}

void BM_ParseInt(benchmark::State& state) {
    const std::string line = asLine(meshIndices());
    std::size_t at = 0;
    for (auto _ : state) {
        std::int32_t value;
        const std::size_t used = belmire::parseInt(std::string_view(line).substr(at), value);
        benchmark::DoNotOptimize(value);
        at += used + 1;
        if (at >= line.size()) at = 0;
    }
}

void BM_Strtol(benchmark::State& state) {
    const auto texts = asTexts(meshIndices());
    std::size_t i = 0;
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(std::strtol(texts[i++ & (kValues - 1)].c_str(), &end, 0));
        benchmark::DoNotOptimize(end);
    }
}

BENCHMARK_CAPTURE(BM_FormatFloatF, coordinates, Kind::kCoordinates);
BENCHMARK_CAPTURE(BM_SnprintfF, coordinates, Kind::kCoordinates);
BENCHMARK_CAPTURE(BM_FormatFloatF, normals, Kind::kNormals);
BENCHMARK_CAPTURE(BM_SnprintfF, normals, Kind::kNormals);
BENCHMARK(BM_FormatInt);
BENCHMARK(BM_SnprintfInt);
BENCHMARK_CAPTURE(BM_ParseFloat, coordinates, Kind::kCoordinates);
BENCHMARK_CAPTURE(BM_Strtof, coordinates, Kind::kCoordinates);
BENCHMARK_CAPTURE(BM_ParseFloat, normals, Kind::kNormals);
BENCHMARK_CAPTURE(BM_Strtof, normals, Kind::kNormals);
BENCHMARK(BM_ParseInt);
BENCHMARK(BM_Strtol);

}  // namespace
