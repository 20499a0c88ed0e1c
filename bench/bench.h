// The benchmark driver's parts: the large models it generates, the numbers of a text, the
// format-only and parse-only limit loops, and the timing of whole processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gmf_bench {

// What a generated model holds, for the per-face and per-object rates.
struct ModelInfo {
    std::uint64_t faces = 0;
    std::uint64_t objects = 0;
};

// One geometry object of faces faces and vertices vertices, with texture vertices, two mapping
// channels, colours and normals, written as a binary model file. With plyPath set, the same
// positions, faces and normals (each vertex's first normal in face order) go to a binary PLY.
// anyDigits: floats of every kind the generator draws, most of which six decimals do not keep.
ModelInfo writeMeshModel(const std::string& path, const std::string& plyPath, std::int32_t faces,
                         std::int32_t vertices, std::uint64_t seed, bool anyDigits = false);

// count small objects of every kind belmire encodes, as a binary model file.
ModelInfo writeObjectsModel(const std::string& path, std::int32_t count, std::uint64_t seed);

// A model of many small objects, as a game's folder mostly holds: count objects of every kind
// (small meshes with texture vertices, channels, colours and normals; lights, attachment
// points, physics bodies and collections, constraint solvers, dashpots) and materials
// materials, most with textures, as a binary model file.
ModelInfo writeManyObjectsModel(const std::string& path, std::int32_t count, std::int32_t materials,
                                std::uint64_t seed);

// The numeric tokens of our text form in text order: "%i" and "%f" fields, labels included.
struct Numbers {
    enum Kind : std::uint8_t { Int, Float };
    std::vector<Kind> kinds;
    std::vector<std::int32_t> ints;
    std::vector<float> floats;
    std::size_t size() const { return kinds.size(); }
};
Numbers collectNumbers(std::string_view text);

// The numeric tokens of an OBJ text: "3//7" counts two.
std::uint64_t countObjNumbers(std::string_view text);

// The fastest exact number conversions alone, over the numbers in memory: formatFloatF and
// formatInt into one buffer, and parseFloat and parseInt back from it. Median seconds of runs.
struct LimitTimes {
    double formatSeconds = 0;
    double parseSeconds = 0;
    std::uint64_t textBytes = 0;  // the numbers as formatted, one separator each
};
LimitTimes measureLimits(const Numbers& numbers, int runs);

// A whole process: wall seconds, its peak resident memory and its processor time (from
// /usr/bin/time).
struct RunResult {
    double seconds = 0;
    std::uint64_t peakBytes = 0;
    double cpuSeconds = 0;  // user and system, all threads
    int exitStatus = -1;
};
// Runs argv[0] with stdin from /dev/null and stdout and stderr to logPath.
RunResult runProcess(const std::vector<std::string>& argv, const std::string& logPath);

// The floor of a conversion, as a process of its own: the input mapped and every byte of it read,
// then outputBytes written to output in blocks of 1 MiB (a new file renamed over the old), with
// sync the new file flushed to the disk before the rename, as the programs do. The exit status.
// parallel: the floor at every allowed processor, the way the programs may use them: the input
// read in parts by all threads, and on a memory file system (tmpfs) the output filled through
// one shared mapping by all threads; elsewhere its blocks are written in order, as there.
int runFloor(const std::string& input, const std::string& output, std::uint64_t outputBytes, bool sync,
             bool parallel = false);

// A whole process with no output kept, for the small-file cost: wall seconds. Throws when it
// fails.
double quickRun(const std::vector<std::string>& argv);

// The processors this process may run on, in order.
std::vector<int> allowedCpus();

bool readFile(const std::string& path, std::string& data);
std::uint64_t fileSize(const std::string& path);

}  // namespace gmf_bench
