// The benchmark driver: generates the large models, times ardune and belmire on them as whole
// processes (ardune also with --exact-floats), compares them with assimp on the same mesh and with
// the limit loops, and prints a table per build and the speed-up of each build over the first.
//
// The last build is also timed against the floors of the conversions (the input mapped and read,
// the output written dd-style, each a process of its own) at several core counts under taskset:
// the one-thread floor and the parallel one (every allowed processor reading the input, and on a
// memory file system filling the output through a shared mapping), on the meshes and on a model
// of many small objects; and on small files against a trivial program.
//
//   gmf_bench [--runs N] [--work DIR] [--assimp PATH | --no-assimp] [--cores 1,2,4,8,all]
//             [--meshes 100k,1m,10m,objects] [--small-runs N] [--no-objects] [--disk DIR] [--floors-only]
//             NAME=ARDUNE,BELMIRE ...
//   gmf_bench --floor INPUT OUTPUT BYTES [sync] [parallel]   (one floor run, as the driver runs it)
//   gmf_bench --mesh FACES OUTPUT          (the driver's mesh model of FACES faces, for timing by hand)
//   gmf_bench --many-objects OUTPUT [COUNT] (the driver's model of 40,000 objects, or of COUNT
//                                           objects and 2/5 as many materials, for timing by hand)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "platform/threads/thread_pool.h"

namespace gmf_bench {
namespace {

namespace fs = std::filesystem;

struct Build {
    std::string name, ardune, belmire;
};

struct Options {
    int runs = 5;
    std::string work = "build/bench/work";
    std::string assimp = "/usr/bin/assimp";
    std::vector<Build> builds;
    std::vector<std::string> cores = {"1", "2", "4", "8", "all"};
    // The meshes of the core-count table, and "objects", the model of many small objects.
    std::vector<std::string> meshes = {"100k", "1m", "objects"};
    int smallRuns = 200;
    bool objects = true;
    // Outputs also written to this folder (a disk file system) at all cores.
    std::string disk;
    // Only the floors, core counts and the small file (no tables of every model, peer or batch).
    bool floorsOnly = false;
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) items.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

struct Model {
    std::string name;  // file stem
    std::string label;
    ModelInfo info;
    std::string binary, text;  // the generated binary and ardune's text of it
    std::uint64_t textNumbers = 0;
};

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One timed row: a program on one input.
struct Row {
    Row(std::string l, std::string d) : label(std::move(l)), direction(std::move(d)) {}
    std::string label, direction;
    std::uint64_t textBytes = 0, numbers = 0, faces = 0;
    std::uint64_t inputBytes = 0, outputBytes = 0;
    std::vector<double> seconds, cpuSeconds;
    std::uint64_t peakBytes = 0;
    double median() const { return medianOf(seconds); }
    double budget() const { return double(inputBytes + outputBytes) + 32.0 * 1024 * 1024; }
};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "gmf_bench: %s\n", why.c_str());
    std::exit(1);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--runs") {
            o.runs = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--work") {
            o.work = value();
        } else if (a == "--assimp") {
            o.assimp = value();
        } else if (a == "--no-assimp") {
            o.assimp.clear();
        } else if (a == "--no-objects") {
            o.objects = false;  // for a baseline whose belmire encodes fewer kinds
        } else if (a == "--cores") {
            o.cores = splitList(value());
        } else if (a == "--meshes") {
            o.meshes = splitList(value());
        } else if (a == "--small-runs") {
            o.smallRuns = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--disk") {
            o.disk = value();
        } else if (a == "--floors-only") {
            o.floorsOnly = true;
        } else {
            std::size_t eq = a.find('='), comma = a.find(',');
            if (eq == std::string::npos || comma == std::string::npos || comma < eq)
                die("expected NAME=ARDUNE,BELMIRE, got " + a);
            o.builds.push_back({a.substr(0, eq), a.substr(eq + 1, comma - eq - 1), a.substr(comma + 1)});
        }
    }
    if (o.builds.empty())
        die("usage: gmf_bench [--runs N] [--work DIR] [--no-assimp] NAME=ARDUNE,BELMIRE ...");
    return o;
}

RunResult mustRun(const std::vector<std::string>& argv, const std::string& log) {
    RunResult r = runProcess(argv, log);
    if (r.exitStatus != 0)
        die(argv[0] + " failed with status " + std::to_string(r.exitStatus) + "; see " + log);
    return r;
}

void record(Row& row, const RunResult& r) {
    row.seconds.push_back(r.seconds);
    row.cpuSeconds.push_back(r.cpuSeconds);
    row.peakBytes = std::max(row.peakBytes, r.peakBytes);
}

// Whether the ardune build has the --exact-floats option (a baseline may be older).
bool takesExactFloats(const std::string& ardune, const std::string& log) {
    std::string help;
    return runProcess({ardune, "--help"}, log).exitStatus == 0 && readFile(log, help) &&
           help.find("--exact-floats") != std::string::npos;
}

// Whether a program's --help lists an option (a baseline may be older).
bool takesOption(const std::string& program, const std::string& option, const std::string& log) {
    std::string help;
    return runProcess({program, "--help"}, log).exitStatus == 0 && readFile(log, help) &&
           help.find(option) != std::string::npos;
}

bool sameFiles(const std::string& a, const std::string& b) {
    std::string x, y;
    return readFile(a, x) && readFile(b, y) && x == y;
}

double mib(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

void printTable(const std::vector<Row>& rows) {
    std::printf("  %-22s %-18s %9s %6s %9s %12s %13s %9s %10s\n", "model", "direction", "median s", "cpu s",
                "MB/s text", "faces/s", "numbers/s", "peak MiB", "budget MiB");
    for (const Row& r : rows) {
        const double s = r.median();
        std::printf("  %-22s %-18s %9.3f %6.2f %9.1f %12.0f %13.0f %9.1f %10.1f\n", r.label.c_str(),
                    r.direction.c_str(), s, medianOf(r.cpuSeconds), double(r.textBytes) / 1e6 / s,
                    double(r.faces) / s, double(r.numbers) / s, mib(double(r.peakBytes)),
                    r.inputBytes ? mib(r.budget()) : 0.0);
    }
}

const char* verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

// The taskset processor list of the first n allowed processors ("all": every one).
std::string cpuList(const std::vector<int>& cpus, const std::string& count, unsigned& n) {
    n = count == "all" ? static_cast<unsigned>(cpus.size())
                       : std::min<unsigned>(static_cast<unsigned>(std::atoi(count.c_str())),
                                            static_cast<unsigned>(cpus.size()));
    std::string list;
    for (unsigned k = 0; k < n; ++k) {
        if (k > 0) list.push_back(',');
        list += std::to_string(cpus[k]);
    }
    return list;
}

struct MatrixRow {
    std::string mesh;
    std::string count;  // as given to --cores
    unsigned cores = 0;
    std::string outDir;  // where the outputs go
    bool disk = false;
    std::vector<double> ardunesFloor, belmiresFloor;
    std::vector<double> ardunesSyncedFloor, belmiresSyncedFloor;  // disk rows: the floors with fsync
    // The parallel floors, with the fsync the programs do.
    std::vector<double> ardunesParallelFloor, belmiresParallelFloor;
    std::uint64_t textBytes = 0;                       // of the model, for MB/s
    std::vector<std::vector<double>> ardune, belmire;  // by build
    std::vector<std::uint64_t> belmirePeak;            // by build
    std::uint64_t belmireBudget = 0;
};

// Each build's programs against their floors, core count by core count, all of it run after run
// in turn (the floors once a round: they are the same for every build).
void floorsAndCores(const Options& o, const std::string& work, const std::string& log,
                    std::vector<Model>& models) {
    const std::vector<int> cpus = allowedCpus();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::size_t builds = o.builds.size();
    struct Mesh {
        std::string name, binary, text;
    };
    std::vector<Mesh> meshes;
    for (const std::string& m : o.meshes) {
        if (m == "1m") meshes.push_back({m, models[0].binary, models[0].text});
        if (m == "100k") meshes.push_back({m, models[1].binary, models[1].text});
        if (m == "objects")
            for (const Model& model : models)
                if (model.name == "many_objects") meshes.push_back({m, model.binary, model.text});
        if (m == "10m") {
            const std::string binary = work + "mesh_10m.gmf", text = work + "mesh_10m.txt.gmf";
            writeMeshModel(binary, "", 10'000'000, 5'000'000, 4);
            mustRun({o.builds[0].ardune, "--quiet", binary, text}, log);
            meshes.push_back({m, binary, text});
        }
    }
    std::vector<MatrixRow> rows;
    for (const Mesh& m : meshes) {
        std::vector<std::pair<std::string, bool>> counts;  // core count, disk
        for (const std::string& c : o.cores) counts.push_back({c, false});
        if (!o.disk.empty()) counts.push_back({"all", true});
        for (const auto& [c, disk] : counts) {
            MatrixRow r;
            r.mesh = m.name;
            r.count = c;
            cpuList(cpus, c, r.cores);
            r.disk = disk;
            r.outDir = disk ? o.disk + "/" : work;
            r.ardune.resize(builds);
            r.belmire.resize(builds);
            r.belmirePeak.resize(builds);
            r.belmireBudget = fileSize(m.text) + fileSize(m.binary) + (std::uint64_t(32) << 20);
            r.textBytes = fileSize(m.text);
            rows.push_back(r);
        }
    }
    if (!o.disk.empty()) fs::create_directories(o.disk);
    for (int run = 0; run < o.runs; ++run) {
        std::size_t at = 0;
        for (const Mesh& m : meshes) {
            for (; at < rows.size() && rows[at].mesh == m.name; ++at) {
                MatrixRow& r = rows[at];
                unsigned n = 0;
                const std::vector<std::string> taskset = {"/usr/bin/taskset", "-c",
                                                          cpuList(cpus, r.count, n)};
                auto with = [&](std::vector<std::string> command) {
                    command.insert(command.begin(), taskset.begin(), taskset.end());
                    return command;
                };
                const std::string textOut = r.outDir + "matrix.txt.gmf",
                                  binaryOut = r.outDir + "matrix.bin.gmf";
                // Each run writes a new file: the last one's pages are freed before, outside the
                // timing, and a large mesh's output is never in memory twice.
                auto fresh = [](const std::string& path) {
                    std::error_code ec;
                    fs::remove(path, ec);
                    return path;
                };
                const std::string textBytes = std::to_string(fileSize(m.text));
                const std::string binaryBytes = std::to_string(fileSize(m.binary));
                r.ardunesFloor.push_back(
                    mustRun(with({self, "--floor", m.binary, fresh(textOut), textBytes}), log).seconds);
                if (r.disk)
                    r.ardunesSyncedFloor.push_back(
                        mustRun(with({self, "--floor", m.binary, fresh(textOut), textBytes, "sync"}), log)
                            .seconds);
                r.ardunesParallelFloor.push_back(
                    mustRun(with({self, "--floor", m.binary, fresh(textOut), textBytes, "sync", "parallel"}),
                            log)
                        .seconds);
                for (std::size_t k = 0; k < builds; ++k)
                    r.ardune[k].push_back(
                        mustRun(with({o.builds[k].ardune, "-q", m.binary, fresh(textOut)}), log).seconds);
                r.belmiresFloor.push_back(
                    mustRun(with({self, "--floor", m.text, fresh(binaryOut), binaryBytes}), log).seconds);
                if (r.disk)
                    r.belmiresSyncedFloor.push_back(
                        mustRun(with({self, "--floor", m.text, fresh(binaryOut), binaryBytes, "sync"}), log)
                            .seconds);
                r.belmiresParallelFloor.push_back(mustRun(with({self, "--floor", m.text, fresh(binaryOut),
                                                                binaryBytes, "sync", "parallel"}),
                                                          log)
                                                      .seconds);
                for (std::size_t k = 0; k < builds; ++k) {
                    RunResult belmire =
                        mustRun(with({o.builds[k].belmire, "--yes", m.text, fresh(binaryOut)}), log);
                    r.belmire[k].push_back(belmire.seconds);
                    r.belmirePeak[k] = std::max(r.belmirePeak[k], belmire.peakBytes);
                }
            }
        }
    }
    // The outputs of the disk rows would stay on the disk.
    if (!o.disk.empty()) {
        std::error_code ec;
        fs::remove(o.disk + "/matrix.txt.gmf", ec);
        fs::remove(o.disk + "/matrix.bin.gmf", ec);
    }
    for (std::size_t k = 0; k < builds; ++k) {
        std::printf(
            "\n== %s against the floors, under taskset, medians of %d interleaved runs: floor, the input "
            "mapped and read and the output written dd-style on one thread; pfloor, the input read and (on a "
            "memory file system) the output filled through one shared mapping by all the allowed cores, with "
            "fsync; MB/s of text\n",
            o.builds[k].name.c_str(), o.runs);
        std::printf("  %-7s %5s %-4s %8s %7s %7s %5s %5s %6s  %8s %7s %7s %5s %5s %6s  %8s %8s\n", "model",
                    "cores", "out", "ardune s", "floor", "pfloor", "x fl", "x pfl", "MB/s", "belmire",
                    "floor", "pfloor", "x fl", "x pfl", "MB/s", "peak MiB", "budget");
        for (const MatrixRow& r : rows) {
            const double a = medianOf(r.ardune[k]), af = medianOf(r.ardunesFloor),
                         ap = medianOf(r.ardunesParallelFloor);
            const double bl = medianOf(r.belmire[k]), bf = medianOf(r.belmiresFloor),
                         bp = medianOf(r.belmiresParallelFloor);
            const double mb = double(r.textBytes) / 1e6;
            std::printf(
                "  %-7s %5u %-4s %8.3f %7.3f %7.3f %5.2f %5.2f %6.0f  %8.3f %7.3f %7.3f %5.2f %5.2f %6.0f  "
                "%8.1f "
                "%8.1f\n",
                r.mesh.c_str(), r.cores, r.disk ? "disk" : "work", a, af, ap, a / af, a / ap, mb / a, bl, bf,
                bp, bl / bf, bl / bp, mb / bl, mib(double(r.belmirePeak[k])), mib(double(r.belmireBudget)));
        }
        for (const MatrixRow& r : rows) {
            if (!r.disk) continue;
            const double a = medianOf(r.ardune[k]) / medianOf(r.ardunesFloor);
            const double bl = medianOf(r.belmire[k]) / medianOf(r.belmiresFloor);
            std::printf(
                "  %s on the disk (%s) at %u cores: ardune %.2f x its floor (goal <= 1.5: %s), belmire %.2f "
                "x "
                "(goal <= 5: %s); over the floors that also fsync as the programs do: ardune %.2f x, belmire "
                "%.2f x (floors with fsync %.3f s and %.3f s)\n",
                r.mesh.c_str(), o.disk.c_str(), r.cores, a, verdict(a <= 1.5), bl, verdict(bl <= 5),
                medianOf(r.ardune[k]) / medianOf(r.ardunesSyncedFloor),
                medianOf(r.belmire[k]) / medianOf(r.belmiresSyncedFloor), medianOf(r.ardunesSyncedFloor),
                medianOf(r.belmiresSyncedFloor));
        }
        for (const Mesh& m : meshes) {
            const MatrixRow *one = nullptr, *eight = nullptr, *all = nullptr;
            for (const MatrixRow& r : rows) {
                if (r.mesh != m.name || r.disk) continue;
                if (r.cores == 1) one = &r;
                if (r.cores == 8) eight = &r;
                all = &r;
            }
            if (all) {
                const double a = medianOf(all->ardune[k]) / medianOf(all->ardunesFloor);
                const double bl = medianOf(all->belmire[k]) / medianOf(all->belmiresFloor);
                std::printf(
                    "  %s at %u cores: ardune %.2f x its floor (goal <= 1.25: %s), belmire %.2f x (goal <= "
                    "2: %s)\n",
                    m.name.c_str(), all->cores, a, verdict(a <= 1.25), bl, verdict(bl <= 2));
                const double ap = medianOf(all->ardune[k]) / medianOf(all->ardunesParallelFloor);
                const double bp = medianOf(all->belmire[k]) / medianOf(all->belmiresParallelFloor);
                std::printf(
                    "  %s at %u cores against the parallel floor: ardune %.2f x (goal <= 1.3: %s), belmire "
                    "%.2f x "
                    "(goal <= 2: %s)\n",
                    m.name.c_str(), all->cores, ap, verdict(ap <= 1.3), bp, verdict(bp <= 2));
            }
            if (one && eight) {
                const double a = medianOf(one->ardune[k]) / medianOf(eight->ardune[k]);
                const double bl = medianOf(one->belmire[k]) / medianOf(eight->belmire[k]);
                std::printf("  %s from 1 to 8 cores: ardune %.2f x faster, belmire %.2f x (goal >= 4: %s)\n",
                            m.name.c_str(), a, bl, verdict(a >= 4 && bl >= 4));
            }
        }
        // The many small objects against the large mesh, in MB/s of text at the same core count.
        for (const MatrixRow& r : rows) {
            if (r.mesh != "objects") continue;
            for (const MatrixRow& mesh : rows) {
                if (mesh.mesh != "1m" || mesh.count != r.count || mesh.disk != r.disk) continue;
                auto rate = [](const MatrixRow& x, const std::vector<double>& s) {
                    return double(x.textBytes) / 1e6 / medianOf(s);
                };
                const double a = rate(r, r.ardune[k]) / rate(mesh, mesh.ardune[k]);
                const double bl = rate(r, r.belmire[k]) / rate(mesh, mesh.belmire[k]);
                std::printf(
                    "  objects at %u core%s (%s): ardune %.0f MB/s, %.2f of its 1m mesh's %.0f MB/s; "
                    "belmire %.0f MB/s, %.2f of %.0f (goal >= 0.7: %s)\n",
                    r.cores, r.cores == 1 ? "" : "s", r.disk ? "disk" : "work", rate(r, r.ardune[k]), a,
                    rate(mesh, mesh.ardune[k]), rate(r, r.belmire[k]), bl, rate(mesh, mesh.belmire[k]),
                    verdict(a >= 0.7 && bl >= 0.7));
            }
        }
    }
}

// A small model each way against a trivial program, every build, many runs in turn.
void smallFiles(const Options& o, const std::string& work) {
    const std::string text = work + "small.txt.gmf", binary = work + "small.gmf";
    const std::string sample = std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf";
    std::error_code ec;
    fs::copy_file(sample, text, fs::copy_options::overwrite_existing, ec);
    if (ec) die("cannot copy " + sample);
    quickRun({o.builds[0].belmire, "--yes", text, binary});
    const std::string trivial = fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
    std::vector<double> t;
    std::vector<std::vector<double>> a(o.builds.size()), bl(o.builds.size());
    for (int run = 0; run < o.smallRuns; ++run) {
        t.push_back(quickRun({trivial}));
        for (std::size_t k = 0; k < o.builds.size(); ++k) {
            a[k].push_back(quickRun({o.builds[k].ardune, "-q", binary, work + "small.out.txt"}));
            bl[k].push_back(quickRun({o.builds[k].belmire, "--yes", text, work + "small.out.gmf"}));
        }
    }
    const double tm = medianOf(t);
    std::printf(
        "\n== small file (examples/geometry.gmf, %llu bytes of text), medians of %d interleaved runs: %s "
        "%.3f ms\n",
        static_cast<unsigned long long>(fileSize(text)), o.smallRuns, trivial.c_str(), tm * 1e3);
    for (std::size_t k = 0; k < o.builds.size(); ++k) {
        const double am = medianOf(a[k]), bm = medianOf(bl[k]);
        std::printf("  %-10s ardune %.3f ms (%.2f x, goal <= 1.3: %s); belmire %.3f ms (%.2f x: %s)\n",
                    o.builds[k].name.c_str(), am * 1e3, am / tm, verdict(am / tm <= 1.3), bm * 1e3, bm / tm,
                    verdict(bm / tm <= 1.3));
    }
}

void allTables(const Options& o, const std::string& work, const std::string& log, std::vector<Model>& models,
               const Model& digits, const std::string& ply);

}  // namespace
}  // namespace gmf_bench

int main(int argc, char** argv) {
    using namespace gmf_bench;
    if (argc >= 5 && argc <= 7 && std::string(argv[1]) == "--floor") {
        bool sync = false, parallel = false;
        for (int i = 5; i < argc; ++i) {
            const std::string word = argv[i];
            if (word == "sync") {
                sync = true;
            } else if (word == "parallel") {
                parallel = true;
            } else {
                die("--floor takes sync and parallel after its three values, not " + word);
            }
        }
        return runFloor(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), sync, parallel);
    }
    if (argc == 4 && std::string(argv[1]) == "--mesh") {
        const auto faces = static_cast<std::int32_t>(std::atol(argv[2]));
        if (faces < 1) die("--mesh needs a face count of at least 1");
        writeMeshModel(argv[3], "", faces, std::max<std::int32_t>(1, faces / 2), 1);
        return 0;
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--many-objects") {
        const std::int32_t count = argc == 4 ? static_cast<std::int32_t>(std::atol(argv[3])) : 40'000;
        if (count < 1) die("--many-objects needs an object count of at least 1");
        writeManyObjectsModel(argv[2], count, count / 5 * 2, 5);
        return 0;
    }
    const Options o = parseOptions(argc, argv);
    fs::create_directories(o.work);
    const std::string work = o.work + "/";
    const std::string log = work + "last.log";

    // The models. The mesh's PLY holds its positions, faces and normals for the peer.
    std::vector<Model> models = {
        {"mesh_1m", "mesh 1,000,000 faces", {}, work + "mesh_1m.gmf", work + "mesh_1m.txt.gmf", 0},
        {"mesh_100k", "mesh 100,000 faces", {}, work + "mesh_100k.gmf", work + "mesh_100k.txt.gmf", 0},
        {"objects", "20,000 objects", {}, work + "objects.gmf", work + "objects.txt.gmf", 0},
    };
    // The large mesh again with floats of any digits, for ardune --exact-floats, which writes the
    // ones six decimals do not keep in their shortest form.
    const Model digits{"mesh_1m_digits", "mesh 1M, any digits", {}, work + "mesh_1m_digits.gmf", "", 0};
    const std::string ply = work + "mesh_1m.ply";
    auto start = std::chrono::steady_clock::now();
    models[0].info = writeMeshModel(models[0].binary, ply, 1'000'000, 500'000, 1);
    models[1].info = writeMeshModel(models[1].binary, "", 100'000, 50'000, 2);
    if (o.objects && !o.floorsOnly)
        models[2].info = writeObjectsModel(models[2].binary, 20'000, 3);
    else
        models.pop_back();
    // Many small objects of every kind, as a game's folder mostly holds: in the tables, and in the
    // core-count table when --meshes names "objects".
    const bool manyInMatrix = std::find(o.meshes.begin(), o.meshes.end(), "objects") != o.meshes.end();
    if (o.objects && (manyInMatrix || !o.floorsOnly)) {
        models.push_back({"many_objects",
                          "40,000 objects",
                          {},
                          work + "many_objects.gmf",
                          work + "many_objects.txt.gmf",
                          0});
        models.back().info = writeManyObjectsModel(models.back().binary, 40'000, 16'000, 5);
    }
    if (!o.floorsOnly) writeMeshModel(digits.binary, "", 1'000'000, 500'000, 1, true);
    std::printf("generated the models in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    // The text forms, from the first build; every build's output is compared with them.
    const Build& reference = o.builds[0];
    for (Model& m : models) {
        mustRun({reference.ardune, "--quiet", m.binary, m.text}, log);
        std::string text;
        readFile(m.text, text);
        m.textNumbers = collectNumbers(text).size();
        std::printf(
            "  %-22s binary %7.1f MB, text %7.1f MB, %llu numbers in the text, %llu faces, %llu objects\n",
            m.label.c_str(), double(fileSize(m.binary)) / 1e6, double(text.size()) / 1e6,
            static_cast<unsigned long long>(m.textNumbers), static_cast<unsigned long long>(m.info.faces),
            static_cast<unsigned long long>(m.info.objects));
    }

    if (!o.floorsOnly) allTables(o, work, log, models, digits, ply);
    floorsAndCores(o, work, log, models);
    smallFiles(o, work);
    return 0;
}

namespace gmf_bench {
namespace {

// Every model by every build, the exact floats, the other views, the peer, the limit loops, the
// batch of small models and the speed-ups of the builds.
void allTables(const Options& o, const std::string& work, const std::string& log, std::vector<Model>& models,
               const Model& digits, const std::string& ply) {
    // The limit loops over the numbers of the large mesh's text, run once in every round below.
    Numbers numbers;
    {
        std::string text;
        readFile(models[0].text, text);
        numbers = collectNumbers(text);
    }
    std::vector<double> formatRuns, parseRuns;
    std::uint64_t limitBytes = 0;

    // Every build, run after run in turn, so that a slow spell of the machine meets all of them.
    std::map<std::string, std::vector<Row>> rows;  // by build
    // By build that takes --exact-floats: the large mesh with it, and the mesh of any digits
    // without and with it.
    std::map<std::string, std::vector<Row>> exactRows;
    for (const Build& b : o.builds) {
        fs::create_directories(work + b.name);
        for (const Model& m : models) {
            Row toText{m.label, "ardune bin->text"}, toBinary{m.label, "belmire text->bin"};
            for (Row* r : {&toText, &toBinary}) {
                r->textBytes = fileSize(m.text);
                r->numbers = m.textNumbers;
                r->faces = m.info.faces;
            }
            toText.inputBytes = fileSize(m.binary);
            toText.outputBytes = fileSize(m.text);
            toBinary.inputBytes = fileSize(m.text);
            rows[b.name].push_back(toText);
            rows[b.name].push_back(toBinary);
        }
        if (takesExactFloats(b.ardune, log)) {
            exactRows[b.name] = {Row{models[0].label, "ardune exact-floats"},
                                 Row{digits.label, "ardune bin->text"},
                                 Row{digits.label, "ardune exact-floats"}};
            for (Row& r : exactRows[b.name])
                r.inputBytes = fileSize(r.label == digits.label ? digits.binary : models[0].binary);
        }
    }
    // The other views of the large mesh, by the first build (earlier revisions may have none).
    Row gltfRow{models[0].label, "ardune --gltf"}, infoRow{models[0].label, "ardune --info"},
        importRow{models[0].label, "belmire --gltf"};
    const bool imports = takesOption(o.builds[0].belmire, "--gltf", log);
    for (Row* r : {&gltfRow, &infoRow, &importRow}) {
        r->inputBytes = fileSize(models[0].binary);
        r->faces = models[0].info.faces;
    }
    for (int run = 0; run < o.runs; ++run) {
        const LimitTimes limit = measureLimits(numbers, 1);
        formatRuns.push_back(limit.formatSeconds);
        parseRuns.push_back(limit.parseSeconds);
        limitBytes = limit.textBytes;
        for (const Build& b : o.builds) {
            for (std::size_t i = 0; i < models.size(); ++i) {
                const Model& m = models[i];
                const std::string textOut = work + b.name + "/" + m.name + ".txt.gmf";
                const std::string binaryOut = work + b.name + "/" + m.name + ".bin.gmf";
                record(rows[b.name][2 * i], mustRun({b.ardune, m.binary, textOut}, log));
                record(rows[b.name][2 * i + 1], mustRun({b.belmire, "--yes", m.text, binaryOut}, log));
                rows[b.name][2 * i + 1].outputBytes = fileSize(binaryOut);
                if (i == 0 && exactRows.count(b.name)) {
                    std::vector<Row>& x = exactRows[b.name];
                    const std::string out = work + b.name + "/";
                    record(x[0], mustRun({b.ardune, "--exact-floats", m.binary, out + "exact.txt.gmf"}, log));
                    record(x[1], mustRun({b.ardune, digits.binary, out + "digits.txt.gmf"}, log));
                    record(x[2],
                           mustRun({b.ardune, "--exact-floats", digits.binary, out + "digits_exact.txt.gmf"},
                                   log));
                    x[0].outputBytes = fileSize(out + "exact.txt.gmf");
                    x[1].outputBytes = fileSize(out + "digits.txt.gmf");
                    x[2].outputBytes = fileSize(out + "digits_exact.txt.gmf");
                    for (Row& row : x) {
                        row.textBytes = row.outputBytes;
                        row.faces = m.info.faces;
                    }
                }
            }
        }
        const std::string glb = work + o.builds[0].name + "/" + models[0].name + ".glb";
        record(gltfRow, mustRun({o.builds[0].ardune, "--gltf", models[0].binary, glb}, log));
        gltfRow.outputBytes = fileSize(glb);
        record(infoRow, mustRun({o.builds[0].ardune, "--info", models[0].binary}, log));
        if (imports) {
            // The import of that .glb, back to the binary model (the same bytes).
            const std::string back = work + o.builds[0].name + "/" + models[0].name + ".back.gmf";
            record(importRow, mustRun({o.builds[0].belmire, "--gltf", glb, back}, log));
            importRow.inputBytes = fileSize(glb);
            importRow.outputBytes = fileSize(back);
        }
    }

    numbers = {};
    LimitTimes limit{medianOf(formatRuns), medianOf(parseRuns), limitBytes};
    std::printf(
        "limit loops over the large mesh's %zu numbers (%.1f MB formatted), single-threaded, medians: "
        "format-only %.3f s, parse-only %.3f s\n",
        formatRuns.empty() ? std::size_t(0) : std::size_t(models[0].textNumbers), double(limitBytes) / 1e6,
        limit.formatSeconds, limit.parseSeconds);

    // The peer: the same positions, faces and normals, binary PLY to OBJ text and back.
    std::optional<Row> peerToText, peerToBinary;
    if (!o.assimp.empty()) {
        const std::string obj = work + "peer_mesh_1m.obj", back = work + "peer_mesh_1m.ply";
        peerToText = Row{"assimp mesh 1M", "PLY->OBJ"};
        peerToBinary = Row{"assimp mesh 1M", "OBJ->PLY"};
        for (int run = 0; run < o.runs; ++run) {
            record(*peerToText, mustRun({o.assimp, "export", ply, obj}, log));
            record(*peerToBinary, mustRun({o.assimp, "export", obj, back, "-fplyb"}, log));
        }
        std::string text;
        readFile(obj, text);
        for (Row* r : {&*peerToText, &*peerToBinary}) {
            r->textBytes = text.size();
            r->numbers = countObjNumbers(text);
            r->faces = models[0].info.faces;
        }
    }

    for (const Build& b : o.builds) {
        const std::vector<Row>& r = rows[b.name];
        std::printf("\n== %s (ardune %s, belmire %s), %d runs each, medians\n", b.name.c_str(),
                    b.ardune.c_str(), b.belmire.c_str(), o.runs);
        std::vector<Row> table = r;
        if (peerToText) {
            table.push_back(*peerToText);
            table.push_back(*peerToBinary);
        }
        auto exact = exactRows.find(b.name);
        if (exact != exactRows.end()) table.insert(table.end(), exact->second.begin(), exact->second.end());
        printTable(table);
        const Row& ardune1m = r[0];
        const Row& belmire1m = r[1];
        auto rate = [](const Row& x) { return double(x.numbers) / x.median(); };
        auto mbs = [](const Row& x) { return double(x.textBytes) / x.median(); };
        if (peerToText) {
            double a = rate(ardune1m) / rate(*peerToText), bl = rate(belmire1m) / rate(*peerToBinary);
            std::printf(
                "  vs assimp, numbers/s: ardune %.2fx (target >= 10: %s), belmire %.2fx (target >= 3: %s)\n",
                a, verdict(a >= 10), bl, verdict(bl >= 3));
            std::printf("  vs assimp, MB/s of text: ardune %.2fx, belmire %.2fx\n",
                        mbs(ardune1m) / mbs(*peerToText), mbs(belmire1m) / mbs(*peerToBinary));
        }
        double fa = limit.formatSeconds / ardune1m.median(), fb = limit.parseSeconds / belmire1m.median();
        std::printf(
            "  vs the limit loops, speed as a fraction of theirs: ardune %.2f of format-only (target >= 0.5: "
            "%s),"
            " belmire %.2f of parse-only (target >= 0.5: %s)\n",
            fa, verdict(fa >= 0.5), fb, verdict(fb >= 0.5));
        // The programs may use more than one thread; the loops use one.
        std::printf("  the same by processor time (user + system, all threads): ardune %.2f, belmire %.2f\n",
                    limit.formatSeconds / medianOf(ardune1m.cpuSeconds),
                    limit.parseSeconds / medianOf(belmire1m.cpuSeconds));
        double la = ardune1m.median() / r[2].median(), lb = belmire1m.median() / r[3].median();
        std::printf("  1,000,000 faces over 100,000: ardune %.2fx, belmire %.2fx (target <= 12: %s)\n", la,
                    lb, verdict(la <= 12 && lb <= 12));
        if (exact != exactRows.end()) {
            const std::vector<Row>& x = exact->second;
            auto over = [](const Row& with, const Row& without) {
                return with.median() / without.median() - 1;
            };
            auto overCpu = [](const Row& with, const Row& without) {
                return medianOf(with.cpuSeconds) / medianOf(without.cpuSeconds) - 1;
            };
            const double kept = over(x[0], ardune1m);
            const std::string dir = work + b.name + "/";
            std::printf(
                "  ardune --exact-floats over the default, 1,000,000 faces: floats six decimals keep %+.1f "
                "%% "
                "(target <= +25 %%: %s; processor time %+.1f %%; the same text: %s), floats of any digits "
                "%+.1f %% (processor time %+.1f %%)\n",
                100 * kept, verdict(kept <= 0.25), 100 * overCpu(x[0], ardune1m),
                sameFiles(dir + "exact.txt.gmf", dir + models[0].name + ".txt.gmf") ? "yes" : "NO",
                100 * over(x[2], x[1]), 100 * overCpu(x[2], x[1]));
        }
        bool memory = true;
        for (const Row& x : r) memory = memory && double(x.peakBytes) <= x.budget();
        std::printf("  peak memory within input + output + 32 MiB on every row: %s\n", verdict(memory));
        if (&b == &o.builds[0]) {
            std::printf("  the other views of the 1,000,000-face mesh:\n");
            if (imports)
                printTable({gltfRow, infoRow, importRow});
            else
                printTable({gltfRow, infoRow});
            const double g = gltfRow.median() / ardune1m.median(), i = infoRow.median() / ardune1m.median();
            std::printf(
                "  over the text conversion: --gltf %.2fx (target <= 1.5: %s), --info %.2fx (target <= 0.33: "
                "%s)\n",
                g, verdict(g <= 1.5), i, verdict(i <= 1.0 / 3));
            if (imports) {
                const double back = importRow.median() / gltfRow.median();
                std::printf("  belmire --gltf of that .glb over ardune --gltf: %.2fx (target <= 1: %s)\n",
                            back, verdict(back <= 1));
            }
        }
    }

    // Many small files: one batch run (-o DIR) against a shell loop of single runs, with the last
    // build (an older one may have no batch form). Both write the same bytes.
    {
        const Build& b = o.builds.back();
        const std::string small = work + "small", batchOut = work + "small-batch",
                          loopOut = work + "small-loop";
        fs::create_directories(small);
        fs::create_directories(loopOut);
        constexpr int kSmallModels = 1000;
        for (int i = 0; i < kSmallModels; ++i)
            writeObjectsModel(small + "/m" + std::to_string(i) + ".gmf", 3, 1000 + std::uint64_t(i));
        const std::string loop =
            "for f in \"$1\"/*.gmf; do \"$0\" --quiet \"$f\" \"$2/${f##*/}\" || exit 1; done";
        Row batchRow{"1,000 small models", "ardune -o DIR"}, loopRow{"1,000 small models", "shell loop"};
        for (int run = 0; run < o.runs; ++run) {
            record(batchRow, mustRun({b.ardune, "--quiet", "-o", batchOut, small}, log));
            record(loopRow, mustRun({"/bin/sh", "-c", loop, b.ardune, small, loopOut}, log));
        }
        bool same = true;
        for (int i = 0; i < kSmallModels; ++i) {
            const std::string name = "/m" + std::to_string(i) + ".gmf";
            same = same && sameFiles(batchOut + name, loopOut + name);
        }
        const double speedUp = loopRow.median() / batchRow.median();
        const unsigned cores = gmf::usableCores();
        std::printf("\n== %s: %d small models (3 objects each), %d runs each, medians, %u usable cores\n",
                    b.name.c_str(), kSmallModels, o.runs, cores);
        std::printf("  one batch run   %7.3f s (cpu %.2f s)\n", batchRow.median(),
                    medianOf(batchRow.cpuSeconds));
        std::printf("  shell loop      %7.3f s (cpu %.2f s)\n", loopRow.median(),
                    medianOf(loopRow.cpuSeconds));
        std::printf("  batch speed-up %.2fx (goal >= 5 on 8 or more cores: %s); outputs the same bytes: %s\n",
                    speedUp, cores >= 8 ? verdict(speedUp >= 5) : "fewer than 8 cores", same ? "yes" : "NO");
    }

    if (o.builds.size() > 1) {
        const Build& base = o.builds[0];
        for (std::size_t k = 1; k < o.builds.size(); ++k) {
            const Build& b = o.builds[k];
            std::printf("\n== %s over %s: speed-up (time of %s / time of %s), peak memory ratio\n",
                        b.name.c_str(), base.name.c_str(), base.name.c_str(), b.name.c_str());
            const std::vector<Row>& x = rows[base.name];
            const std::vector<Row>& y = rows[b.name];
            for (std::size_t i = 0; i < x.size(); ++i) {
                std::printf("  %-22s %-18s %6.2fx   memory %.2f\n", x[i].label.c_str(),
                            x[i].direction.c_str(), x[i].median() / y[i].median(),
                            double(y[i].peakBytes) / double(x[i].peakBytes));
            }
            bool same = true;
            for (const Model& m : models) {
                same = same && sameFiles(work + base.name + "/" + m.name + ".txt.gmf",
                                         work + b.name + "/" + m.name + ".txt.gmf");
                same = same && sameFiles(work + base.name + "/" + m.name + ".bin.gmf",
                                         work + b.name + "/" + m.name + ".bin.gmf");
            }
            std::printf("  outputs byte-identical to %s's: %s\n", base.name.c_str(), same ? "yes" : "NO");
        }
    }
}

}  // namespace
}  // namespace gmf_bench
