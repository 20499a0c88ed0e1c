// An input that another program shortens while a conversion reads it: the conversion ends with
// the reason and status 1, never a bus error, and the output is not written.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

extern char** environ;

namespace {

using namespace testing_support;

constexpr int kFaces = 400000;

// One mesh of kFaces faces, vertices and normals: some 30 MB of binary, 130 MB of text.
std::string largeModel() {
    Bytes mesh;
    mesh.i32(0).i32(kFaces).i32(kFaces).i32(0).i32(0).i32(0);
    for (int i = 0; i < kFaces; ++i) mesh.f32(float(i % 997) / 4.0f).f32(float(i % 13)).f32(-float(i % 101));
    for (int i = 0; i < kFaces; ++i) mesh.i32(i).i32((i + 1) % kFaces).i32((i + 2) % kFaces).i32(i % 3);
    mesh.i32(0);
    for (int i = 0; i < kFaces; ++i)
        for (int k = 0; k < 12; ++k) mesh.f32(float((i + k) % 17) / 16.0f);
    mesh.i32(1);
    Bytes tm = Bytes().chunk(gmf::ChunkType::NODE_TM, Bytes().opt("M").zeros(48));
    Bytes object = Bytes().chunk(gmf::ChunkType::GEOMOBJECT, Bytes().opt("M").u32(0).u8(0).append(tm).append(
                                                                 Bytes().chunk(gmf::ChunkType::MESH, mesh)));
    return binaryFile(3)
        .append(modelTypeChunk())
        .append(sceneChunk("large.max"))
        .chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(0))
        .chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(object))
        .data;
}

bool mapsFile(pid_t pid, const std::string& path) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

struct Outcome {
    bool cutInTime = false;  // the input was shortened while the program had it mapped
    int status = -1;         // the exit status, or 128 + the signal
    std::string output;      // standard output and error
};

// Runs the program on input, shortens the input to half as soon as the program has it mapped, and
// waits for the program to end.
Outcome runAndCut(const std::vector<std::string>& args, const std::string& input, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return outcome;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (!outcome.cutInTime && mapsFile(pid, input)) {
            std::filesystem::resize_file(input, std::filesystem::file_size(input) / 2);
            outcome.cutInTime = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.output = readFile(log);
    return outcome;
}

TEST(InputChanged, ShortenedDuringTheConversionFailsCleanly) {
    TempDir dir;
    const std::string binary = largeModel();
    DecompileRun text = decompileBytes(binary);
    ASSERT_EQ(text.status, 0) << text.console;
    struct Case {
        std::string exe;
        std::vector<std::string> options;
        std::string content;
    };
    const Case cases[] = {{GMF_ARDUNE_EXE, {"-q"}, binary}, {GMF_BELMIRE_EXE, {"--no"}, text.text}};
    int cuts = 0, readPastTheCut = 0;
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "4"}) {
            const std::string input = dir.path("in.gmf"), output = dir.path("out.gmf");
            // A run that finished before the cut leaves its output, which the next run must not
            // find: ardune's text is a model belmire would refuse to replace.
            std::filesystem::remove(output);
            writeFile(input, c.content);
            std::vector<std::string> args{c.exe, "-j", jobs};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(input);
            args.push_back(output);
            Outcome o = runAndCut(args, input, dir.path("log"));
            const std::string what = c.exe + " -j " + jobs;
            // The program may have finished before the cut: then it has done its work.
            if (!o.cutInTime || o.status == 0) {
                EXPECT_EQ(o.status, 0) << what << "\n" << o.output;
                continue;
            }
            ++cuts;
            EXPECT_EQ(o.status, 1) << what << "\n" << o.output;
            // Cut where it was reading, or before that (the end of the file no longer where it was).
            const bool shortened =
                o.output.find(input + " was cut short while it was read") != std::string::npos;
            const bool changed = o.output.find(input + " changed while it was read") != std::string::npos;
            EXPECT_TRUE(shortened || changed) << what << "\n" << o.output;
            readPastTheCut += shortened;
            EXPECT_FALSE(fileExists(output)) << what;
            // Nothing but the input and the log is left behind.
            std::size_t entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir.root())) {
                (void)e;
                ++entries;
            }
            EXPECT_EQ(entries, 2u) << what;
        }
    }
    std::printf("%d of 4 runs cut while running, %d of them while reading past the cut\n", cuts,
                readPastTheCut);
}

}  // namespace
#endif
