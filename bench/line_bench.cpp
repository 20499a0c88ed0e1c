// Whole mesh lines: a vertex line written with the format read at run time and with the format
// the compiler read, and read back with the scan pattern either way.
#include <benchmark/benchmark.h>

#include <string>

#include "ardune/text_writer.h"
#include "belmire/compiler.h"

namespace {

constexpr std::size_t kLines = 4096;

float value(std::size_t i) {
    return static_cast<float>(static_cast<double>(i * 7919 % 200000) / 64.0 - 1000.0);
}

void BM_WriteLineInterpreted(benchmark::State& state) {
    std::size_t bytes = 0;
    ardune::TextWriter out([&](std::string_view s) { bytes += s.size(); });
    std::size_t i = 0;
    for (auto _ : state) {
        out.line(4, "*MESH_VERTEX\t%i\t%f\t%f\t%f\n", static_cast<int>(i), value(i), value(i + 1),
                 value(i + 2));
        ++i;
    }
    out.flush();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WriteLineCompiled(benchmark::State& state) {
    std::size_t bytes = 0;
    ardune::TextWriter out([&](std::string_view s) { bytes += s.size(); });
    std::size_t i = 0;
    for (auto _ : state) {
        out.line<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(4, static_cast<int>(i), value(i), value(i + 1),
                                                   value(i + 2));
        ++i;
    }
    out.flush();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

struct NoUi : gmf::Ui {
    std::optional<std::string> chooseFile(const gmf::FileDialog&) override { return std::nullopt; }
    void showMessage(std::string_view, std::string_view, gmf::Icon) override {}
    bool askYesNo(std::string_view, std::string_view) override { return false; }
};

std::string vertexLines() {
    std::string text;
    ardune::TextWriter out([&](std::string_view s) { text.append(s); });
    for (std::size_t i = 0; i < kLines; ++i)
        out.line<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(4, static_cast<int>(i), value(i), value(i + 1),
                                                   value(i + 2));
    out.flush();
    return text + "}";
}

template <bool Compiled>
void BM_ScanLine(benchmark::State& state) {
    const std::string text = vertexLines();
    NoUi ui;
    belmire::Compiler c{belmire::LineReader(text), belmire::ChunkWriter(), ui, {}, 1, true, 0};
    std::size_t lines = 0;
    for (auto _ : state) {
        if (lines % kLines == 0) c.in.seek(0);
        float x, y, z;
        belmire::skipIndent(c);
        if constexpr (Compiled)
            benchmark::DoNotOptimize(belmire::scan<"*%*s\t%*i\t%f\t%f\t%f\n">(c, &x, &y, &z));
        else
            benchmark::DoNotOptimize(belmire::scan(c, "*%*s\t%*i\t%f\t%f\t%f\n", &x, &y, &z));
        ++lines;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}

BENCHMARK(BM_WriteLineInterpreted);
BENCHMARK(BM_WriteLineCompiled);
BENCHMARK_TEMPLATE(BM_ScanLine, false)->Name("BM_ScanLineInterpreted");
BENCHMARK_TEMPLATE(BM_ScanLine, true)->Name("BM_ScanLineCompiled");

}  // namespace
