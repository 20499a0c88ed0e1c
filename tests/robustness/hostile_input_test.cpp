// Hostile input for both programs: counts near 2^31 and below zero in every counted list,
// strings whose count runs past the end, nesting far past its bound, one enormous line, a word of
// a million characters, a file of zero bytes. Each ends with status 1 and its reason (status 0
// where the format says so). Each is also converted in a child process, whose resident set may
// grow by no more than a few times the input, and run through the built program, which must end
// with the same status and leave an existing output file as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ardune/decompiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, while Clang answers through __has_feature, so
// both are asked. The result decides whether residentGrowthKiB may set an address-space limit.
#define GMF_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature test sits in an #if of its own because a preprocessor without it could not
// parse the call, even behind a defined() in the same condition.
#define GMF_UNDER_ASAN 1
#endif
#endif
// ThreadSanitizer's shadow is resident memory several times the program's own.
#if defined(__SANITIZE_THREAD__)
#define GMF_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// With this set, statusField and the forked measurement are left out of the build, and
// residentGrowthKiB returns -1, so expectMemoryInProportion checks no figure. The status and
// output checks of runProgram still run.
#define GMF_UNDER_TSAN 1
#endif
#endif

namespace {

using namespace testing_support;
using namespace gmf::ChunkType;

constexpr std::int32_t kMax = INT32_MAX;
// The smallest count. Its negation does not fit in 32 bits, and read as unsigned it becomes
// 2147483648, so it catches code that flips or reinterprets the sign before looping.
constexpr std::int32_t kMin = INT32_MIN;

// ---- Memory and the built programs --------------------------------------------------------------

#if !defined(_WIN32) && !defined(GMF_UNDER_TSAN)
long statusField(const char* field) {
    // Read anew on each call, since the kernel makes up the contents at the moment of reading and
    // the callers compare values from before and after the conversion.
    std::string status = readFile("/proc/self/status");
    // The leading newline ties the match to the start of a line and the colon to the whole name,
    // so a field whose name merely contains this one is not taken.
    std::size_t at = status.find(std::string("\n") + field + ":");
    // The 2 covers the newline and the colon: for "VmRSS" the number is parsed from 7 characters
    // past the match. stol skips the blanks before the digits and stops at the unit, so the result
    // is in KiB. An absent field gives -1.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + std::strlen(field) + 2));
}
#endif

// How far the resident set rises above where it stood while convert runs, in KiB; -1 where the
// platform gives no figure, or a sanitizer's shadow would be most of it. The conversion runs in a child
// process, so that nothing the test touched before counts, and without AddressSanitizer (which reserves
// terabytes for its shadow) under an address-space limit too, so that an allocation sized by a count fails
// even where its pages would never be touched.
long residentGrowthKiB(const std::function<void()>& convert, std::size_t budget) {
#if defined(_WIN32) || defined(GMF_UNDER_TSAN)
    (void)convert;
    (void)budget;
    // A negative growth means "not measured", and expectMemoryInProportion then skips its
    // comparison.
    return -1;
#else
    // The child's figure comes back through this pipe, because memory written after the fork is
    // not shared and an exit status holds too few bits for it.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    // The child starts as a copy of this process, so convert can use the captured input without
    // passing it along, and whatever it allocates goes away with the child.
    pid_t pid = fork();
    if (pid == 0) {
        // The child only writes, and the parent likewise closes the end it does not use.
        close(pipeEnds[0]);
        // Resets the peak to the present resident set.
        writeFile("/proc/self/clear_refs", "5");
#ifndef GMF_UNDER_ASAN
        // The limit is counted from the address space already mapped at this point, since the
        // inherited mappings count against it as well. If the field cannot be read, the conversion
        // runs without a limit.
        if (long size = statusField("VmSize"); size > 0) {
            // VmSize is in KiB and the budget in bytes, hence the factor. A process of 50000 KiB
            // with a 32 MiB budget gets 51200000 + 33554432 = 84754432 bytes.
            rlim_t limit = rlim_t(size) * 1024 + budget;
            // The soft and the hard limit are set alike. Both apply to the child alone, so the
            // next case starts unrestricted.
            rlimit as{limit, limit};
            setrlimit(RLIMIT_AS, &as);
        }
#else
        (void)budget;
#endif
        // Taken after the peak was reset and directly before the conversion, so the difference
        // below covers little besides convert itself.
        long before = statusField("VmRSS");
        convert();
        // The peak is used and not the present size, because buffers that convert has already
        // released would otherwise escape the check. Without a starting figure the growth stays
        // -1.
        long growth = before < 0 ? -1 : statusField("VmHWM") - before;
        // Eight bytes or fewer fit into an empty pipe at once, so the child does not block here
        // while the parent has yet to read.
        ssize_t written = write(pipeEnds[1], &growth, sizeof growth);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent;
        // a normal exit could print pending test output twice. The status tells the parent whether
        // the figure was written in full.
        _exit(written == sizeof growth ? 0 : 1);
    }
    // This must come before the read. While the parent holds a write end, a child that died
    // without writing would leave the read waiting forever; once it is closed, the read returns 0.
    close(pipeEnds[1]);
    long growth = -1;
    // True when the fork succeeded and the whole figure arrived. A failed fork gives a pid of -1,
    // which skips both the read and the wait and fails the expectation below.
    bool read_ = pid > 0 && read(pipeEnds[0], &growth, sizeof growth) == sizeof growth;
    close(pipeEnds[0]);
    int status = 0;
    // Collects the child after the pipe has been read, so no zombie is left per case, and supplies
    // the status that tells a normal end from a crash.
    if (pid > 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(read_ && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the conversion did not end normally";
    // Still -1 if the child ended before reporting. The failure has then been recorded above, and
    // the caller adds no second one.
    return growth;
#endif
}

// The conversion's memory stays within a few times its input (it holds the input, and belmire
// its binary) above a fixed allowance for buffers.
void expectMemoryInProportion(const std::function<void()>& convert, std::size_t inputSize) {
    // For an input of 1 MiB this gives 8 + 32 = 40 MiB; for one of a few dozen bytes the fixed 32
    // MiB is nearly all of it. The same figure bounds the address space in the child and the
    // resident growth here.
    const std::size_t budget = 8 * inputSize + (std::size_t(32) << 20);
    long growth = residentGrowthKiB(convert, budget);
    // The sign is tested before the cast below, since -1 turned into an unsigned size would be a
    // huge number and fail the comparison.
    if (growth >= 0) {
        EXPECT_LE(std::size_t(growth) * 1024, budget) << "KiB of growth for " << inputSize << " bytes";
    }
}

// The input through the built program: its status, and after a failure the output file as it
// was before the run.
void runProgram(bool ardune, const std::string& input, int status) {
    // A fresh directory per run, so that an output from an earlier case cannot be mistaken for
    // this one's.
    TempDir dir;
    const std::string in = dir.path("in.gmf"), out = dir.path("out.gmf");
    writeFile(in, input);
    // The output exists before the run, which lets one file show both results: a failure must
    // leave this line in place, a success must replace it.
    writeFile(out, "previous output\n");
    std::vector<std::string> args{in, out};
    // belmire asks questions, and the option answers them as the true argument of compileText does
    // in process; otherwise the two statuses could not be compared. It goes ahead of the two
    // paths.
    if (!ardune) args.insert(args.begin(), "--yes");
    ProcessResult run = runProcess(ardune ? GMF_ARDUNE_EXE : GMF_BELMIRE_EXE, args);
    // The streams are cut to 2000 characters because some cases put a megabyte-long word or a
    // large dump into their messages.
    EXPECT_EQ(run.status, status) << run.out.substr(0, 2000) << run.err.substr(0, 2000);
    if (status != 0) {
        EXPECT_EQ(readFile(out), "previous output\n");
    } else {
        // Guards against a run that reports status 0 without having written anything.
        EXPECT_NE(readFile(out), "previous output\n");
    }
}

// ---- The decompiler ---------------------------------------------------------------------------

const UiEvent kTruncatedBox{UiEvent::Kind::Message, "Decompilation unsuccessfull!",
                            "Error! The file ends inside a chunk!\n", gmf::Icon::Warning};

// The 48 zero bytes are twelve 32-bit values, as many as the four rows of three that the text form
// gives in TM_ROW0 to TM_ROW3.
Bytes nodeTm() {
    return Bytes().chunk(NODE_TM, Bytes().opt("N").zeros(48));
}

// The smallest complete object used here. ObjectCountMax needs one that can be read to its end, so
// that the failure falls on the next object and not inside this one.
Bytes attachmentPoint() {
    return Bytes().chunk(GMID_ATTACHMENTPT, Bytes().opt("A").append(nodeTm()).str("data"));
}

// A file of the header and an object list; its size fields are left 0, which the decoder ignores.
std::string objectFile(std::int32_t count, const Bytes& objects) {
    // With an empty object list the data ends right after the count, at byte 7 + 12 + 4 = 23: the
    // magic and version, the chunk header, then the count.
    return binaryFile().header(OBJECT_LIST, 0).i32(count).append(objects).data;
}

// A geometry object whose mesh begins with these counts (TIMEVALUE 0, MATERIAL_REF 0); the rest
// of the mesh follows as given.
Bytes geomObject(std::int32_t v, std::int32_t f, std::int32_t t, std::int32_t k, const Bytes& rest) {
    // The counts are in the order vertices, faces, texture vertices, colour vertices. A case sets
    // one of them to the extreme and the others to 0, so that the reader reaches that list without
    // needing data for those before it.
    return Bytes()
        .header(GEOMOBJECT, 0)
        .opt("G")
        .u32(0)
        .u8(1)
        .append(nodeTm())
        .header(MESH, 0)
        .i32(0)
        .i32(v)
        .i32(f)
        .i32(t)
        .i32(k)
        .i32(0)
        .append(rest);
}

// The counterpart of objectFile for materials, and like it without a size that the reader could
// check the count against.
std::string materialFile(std::int32_t count, const Bytes& materials) {
    return binaryFile().header(MATERIAL_LIST, 0).i32(count).append(materials).data;
}

// A material's fields up to its two slots.
Bytes materialHead() {
    // Ends just before the two slots, each a 32-bit flag: first for a texture list, then for a
    // sub-material list. A caller appends 0 for none, or 1 followed by the list's chunk.
    return Bytes()
        .header(MATERIAL, 0)
        .i32(1)
        .str("M")
        .str("Standard")
        .rgb(0, 0, 0)
        .rgb(0, 0, 0)
        .rgb(0, 0, 0)
        .f32(0)
        .f32(0)
        .f32(0)
        .f32(1)
        .i32(12)
        .f32(0)
        .f32(0)
        .i32(1)
        .i32(1);
}

// The children follow without a count, so a case can give the rigid body list, the pair list or
// both.
Bytes collection(const Bytes& children) {
    return Bytes().header(GMID_HAVOK_RBCOLLECTION, 0).opt("C").i32(0).i32(0).append(children);
}

Bytes solver(std::int32_t count, const Bytes& entries) {
    // The header of the constraint list is spelled out as type, version and a size of 0, the same
    // 12 bytes that header() gives for the other chunks.
    return Bytes()
        .header(GMID_HAVOK_CONSTRAINTSOLVER, 0)
        .opt("S")
        .f32(1)
        .opt("C")
        .i32(1)
        .u32(GMID_HAVOK_CONSTRAINT_LIST.type)
        .u32(GMID_HAVOK_CONSTRAINT_LIST.version)
        .u32(0)
        .i32(count)
        .append(entries);
}

// depth material lists, each the sub-material list of the one material of the list above.
std::string nestedMaterialFile(int depth) {
    // Each round adds the same number of bytes, which the MaterialNesting case relies on to
    // compute where the bound is met. The 0 and 1 at the end of a round mean no textures and a
    // sub-material list, which the next round supplies.
    Bytes b = binaryFile();
    for (int i = 0; i < depth; ++i) b.header(MATERIAL_LIST, 0).i32(1).append(materialHead()).i32(0).i32(1);
    return b.data;
}

// One input with its expected end. Both binary tests run the whole table, so a new entry is
// checked for its message, its memory and the program's exit status.
struct BinaryCase {
    // Used as the trace label of a failure. It need not be unique: SceneNameCount appears once for
    // each of its four counts.
    const char* name;
    std::string input;
    int status;
    std::string line;  // status 1: the last console line; status 0: a line of the text
};

// The offset is where the field that could not be read begins, not where its data ran out.
std::string endAt(std::size_t offset, const std::string& what) {
    return "Unexpected end of file at byte " + std::to_string(offset) + " while reading " + what;
}

std::vector<BinaryCase> binaryCases() {
    std::vector<BinaryCase> cases;
    // For inputs that end exactly on an item boundary, so that the next read fails at the very end
    // and the expected offset is the input's length. Adding stray bytes to such an input would
    // change the offset.
    auto failsAtEnd = [&](const char* name, std::string input, const std::string& what) {
        // The length is taken first because the next statement moves the string away, after which
        // its size is unspecified.
        std::size_t end = input.size();
        cases.push_back({name, std::move(input), 1, endAt(end, what)});
    };
    failsAtEnd("ObjectCountMax", objectFile(kMax, attachmentPoint()), "the next object of the OBJECT_LIST");
    // A count below zero means no rounds of the loop. The text still shows the number as stored,
    // which proves that it was not clamped to 0 on the way.
    cases.push_back({"ObjectCountMin", objectFile(kMin, {}), 0, "\t*OBJECT_COUNT\t-2147483648"});
    // The one material is complete, with 0 in both slots, so the reader goes on to look for a
    // second one and names that chunk's header in its reason.
    failsAtEnd("MaterialCountMax", materialFile(kMax, materialHead().i32(0).i32(0)),
               "the MATERIAL chunk header");
    cases.push_back({"MaterialCountMin", materialFile(kMin, {}), 0, "\t*MATERIAL_COUNT\t-2147483648"});
    failsAtEnd("TextureCountMax", materialFile(1, materialHead().i32(1).header(TEXTURE_LIST, 0).i32(kMax)),
               "the TEXTURE chunk header");
    // The last 0 is the sub-material slot. Reading on to it correctly shows that a texture count
    // below zero consumed nothing.
    cases.push_back({"TextureCountMin",
                     materialFile(1, materialHead().i32(1).header(TEXTURE_LIST, 0).i32(kMin).i32(0)), 0,
                     "\t\t\t*TEXTURE_COUNT\t-2147483648"});
    // Twelve bytes, one complete entry, so the max cases read one vertex and fail on the first
    // value of the second.
    const Bytes vertex = Bytes().f32(1).f32(2).f32(3);
    failsAtEnd("VertexCountMax", objectFile(1, geomObject(kMax, 0, 0, 0, vertex)), "a *MESH_VERTEX value");
    failsAtEnd("FaceCountMax", objectFile(1, geomObject(0, kMax, 0, 0, Bytes().i32(0).i32(1).i32(2).i32(0))),
               "a *MESH_FACE index");
    failsAtEnd("TextureVertexCountMax", objectFile(1, geomObject(0, 0, kMax, 0, vertex)),
               "a *MESH_TVERT value");
    // The 0 ahead of the vertex stands where the mapping channel cases put 1, so this mesh has no
    // channels and its next data are the colour vertices.
    failsAtEnd("ColourVertexCountMax",
               objectFile(1, geomObject(0, 0, 0, kMax, Bytes().i32(0).append(vertex))),
               "a *MESH_CVERTLIST value");
    // A channel's fixed part is its number and 28 more bytes. One whole channel is given, so the
    // failure falls on the number of the second.
    failsAtEnd("ChannelCountMax",
               objectFile(1, geomObject(0, 0, 0, 0, Bytes().i32(1).i32(kMax).i32(1).zeros(28))),
               "the *MESH_MAPPINGCHANNEL number");
    // The 24 zeros complete the fixed part after the channel's vertex count: 4 + 24 = 28 bytes.
    // One vertex follows, and the next one fails.
    failsAtEnd("ChannelVertexCountMax",
               objectFile(1, geomObject(0, 0, 0, 0,
                                        Bytes().i32(1).i32(1).i32(1).i32(kMax).zeros(24).append(vertex))),
               "a channel *MESH_TVERT value");
    // Here the 28 bytes are a vertex count of 0, another 0, the face count and 16 zeros. The 7 is
    // a single face index, so the failure comes in the middle of the first face.
    failsAtEnd(
        "ChannelFaceCountMax",
        objectFile(
            1, geomObject(0, 0, 0, 0, Bytes().i32(1).i32(1).i32(1).i32(0).i32(0).i32(kMax).zeros(16).i32(7))),
        "a channel *MESH_TFACE index");
    // Below zero, every mesh count gives an empty list or none; the normals follow the faces.
    cases.push_back({"MeshCountsMin",
                     objectFile(1, geomObject(kMin, kMin, kMin, kMin,
                                              Bytes()
                                                  .i32(1)
                                                  .i32(2)
                                                  .i32(5)
                                                  .i32(kMin)
                                                  .zeros(4)
                                                  .i32(kMin)
                                                  .zeros(16)
                                                  .i32(6)
                                                  .i32(-1)
                                                  .zeros(4)
                                                  .i32(-1)
                                                  .zeros(16)
                                                  .i32(0))),
                     0, "\t\t\t*MESH_NUMFACES\t-2147483648"});
    failsAtEnd("RigidBodyCountMax",
               objectFile(1, collection(Bytes().header(GMID_HAVOK_RIGIDBODY_LIST, 0).i32(kMax))),
               "the GMID_HAVOK_RIGIDBODY chunk header");
    failsAtEnd(
        "PairCountMax",
        objectFile(1,
                   collection(Bytes().header(GMID_HAVOK_DIS_COLLISION_PAIRS, 0).i32(kMax).str("a").str("b"))),
        "the first name of a disabled pair");
    // Both lists in one collection: were a count below zero to consume anything in the first, the
    // header of the second would be misread.
    cases.push_back({"BodyAndPairCountsMin",
                     objectFile(1, collection(Bytes()
                                                  .header(GMID_HAVOK_RIGIDBODY_LIST, 0)
                                                  .i32(kMin)
                                                  .header(GMID_HAVOK_DIS_COLLISION_PAIRS, 0)
                                                  .i32(-1))),
                     0, "\t\t\t*COUNT\t-2147483648"});
    // No entry is needed, since the first constraint already has a chunk header to read. The
    // solver builder ends right after the count.
    failsAtEnd("ConstraintCountMax", objectFile(1, solver(kMax, {})), "a constraint's chunk header");
    cases.push_back({"ConstraintCountMin", objectFile(1, solver(kMin, {})), 0, "\t\t\t*COUNT\t-2147483648"});

    // String fields whose count runs past the end: the count is consumed, nothing past the data.
    for (std::uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 6u}) {
        // Two bytes follow the count, so even 6 is too many. The large values catch an end
        // computed in 32 bits: 23 + 0xFFFFFFFF would wrap to 22 and seem to lie inside the file.
        std::string input = binaryFile().header(SCENE, 0).u32(count).raw("x").u8(0).data;
        cases.push_back({"SceneNameCount", input, 1, endAt(23, "*SCENE_FILENAME")});
    }
    // A string longer than the writer's buffer goes out whole.
    const std::string longName(3 << 20, 'n');
    // The 24 zeros are the six 32-bit scene values after the name, so the chunk is complete and
    // the run succeeds.
    cases.push_back({"ThreeMebibyteName", binaryFile().chunk(SCENE, Bytes().str(longName).zeros(24)).data, 0,
                     "\t*SCENE_FILENAME\t" + longName});
    // The count starts at byte 35, after the 23 bytes of objectFile and a 12-byte chunk header,
    // and the string it announces at 39. Nothing of that string may be read.
    cases.push_back({"OptionalNameCount",
                     objectFile(1, Bytes().header(GEOMOBJECT, 0).u32(0xFFFFFFF0u).raw("G")), 1,
                     endAt(39, "the GEOMOBJECT *NODE_NAME")});

    // Nesting far past the bound stops at the bound, long before the stack would.
    std::string nested = nestedMaterialFile(20000);
    // All levels are equally long, so the product divides without remainder and gives 7 + 1000
    // levels: the byte at which the list one deeper than the bound begins.
    cases.push_back({"MaterialNesting", nested, 1,
                     "Material lists nested deeper than 1000 levels at byte " +
                         std::to_string(7 + 1000 * (nested.size() - 7) / 20000)});

    // Zero bytes after the magic: a version of 0, then no chunk; up to eight are trailing bytes.
    cases.push_back(
        {"EightZeroBytes", std::string("GMI") + std::string(12, '\0'), 0, "*GABRIEL_ASCIIEXPORT\t0"});
    // Four of the 13 zeros are the version, which leaves nine, one more than is passed over as
    // trailing bytes. The dump line that must appear in the console shows eight of them and ends
    // in a blank.
    cases.push_back(
        {"NineZeroBytes", std::string("GMI") + std::string(13, '\0'), 1, "00 00 00 00 00 00 00 00 "});
    cases.push_back({"MegabyteOfZeroBytes", std::string("GMI") + std::string(1 << 20, '\0'), 1,
                     "00 00 00 00 00 00 00 00 "});
    return cases;
}

// One trailing newline is dropped first, or the last line would come out empty. A text without any
// other newline is returned whole.
std::string lastLine(std::string_view s) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    std::size_t start = s.rfind('\n');
    return std::string(start == std::string_view::npos ? s : s.substr(start + 1));
}

bool hasLine(const std::string& text, const std::string& line) {
    // Newlines are added around both strings, so that the first and last lines can match too,
    // while a line that merely begins with the wanted one does not.
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST(HostileBinary, EveryCaseEndsWithItsReason) {
    // An ASSERT that fails inside the loop ends the whole test, leaving the later cases unrun; an
    // EXPECT lets them go on.
    for (const BinaryCase& c : binaryCases()) {
        SCOPED_TRACE(c.name);
        // Runs in this process, which makes the console, the text and the message boxes available
        // for comparison. The built program is covered by the test below.
        DecompileRun run = decompileBytes(c.input);
        EXPECT_EQ(run.status, c.status) << run.console.substr(0, 4000);
        if (c.status == 0) {
            EXPECT_TRUE(hasLine(run.text, c.line)) << run.text.substr(0, 4000);
            EXPECT_EQ(lastLine(run.console), "Decompiled sucessfully!");
        } else if (c.line.rfind("Unexpected end", 0) == 0) {
            EXPECT_EQ(lastLine(run.console), c.line);
            // Exactly one box, equal in every part, so a second message or another icon fails as
            // well.
            EXPECT_EQ(run.ui.messages(), std::vector<UiEvent>{kTruncatedBox});
        } else if (c.line.rfind("Material lists", 0) == 0) {
            EXPECT_EQ(lastLine(run.console), c.line);
            ASSERT_EQ(run.ui.messages().size(), 1u);
            EXPECT_EQ(run.ui.messages()[0].text, "Error! Material lists are nested too deeply!\n");
        } else {
            const std::string unknown = "Object type unknown!\n" + c.line + "\n";
            // Must hold before the substr below: with a shorter console the subtraction would wrap
            // and substr would throw.
            ASSERT_GE(run.console.size(), unknown.size());
            EXPECT_EQ(run.console.substr(run.console.size() - unknown.size()), unknown);
            ASSERT_EQ(run.ui.messages().size(), 1u);
            EXPECT_EQ(run.ui.messages()[0].text, "Error! Unknown Object Type!\n");
        }
    }
}

TEST(HostileBinary, MemoryInProportionAndTheProgramEndsTheSameWay) {
    for (const BinaryCase& c : binaryCases()) {
        SCOPED_TRACE(c.name);
        expectMemoryInProportion(
            [&] {
                // The text goes nowhere, as the program streams it to its file.
                ardune::TextWriter out([](std::string_view) {});
                // The console output is discarded as well. Dumps of a megabyte of input would
                // otherwise be held in memory and count towards the growth.
                ardune::TextWriter console([](std::string_view) {});
                ScriptedUi ui;
                ardune::decompileModel(c.input, out, console, ui, false);
            },
            c.input.size());
        // Uses the status from the table, so the program and the in-process run of the other test
        // are held to the same result.
        runProgram(true, c.input, c.status);
    }
}

// ---- The compiler -----------------------------------------------------------------------------

// A whole text around a material list body and an object list body.
std::string modelText(const std::string& materials, const std::string& objects) {
    // The text ends directly after the last brace, with no newline, so every case that gets that
    // far also covers a final token cut off by the end of the file.
    return "GMA\n*GABRIEL_ASCIIEXPORT\t1\n*MODEL_TYPE\tBasic Model\n"
           "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
           "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
           "\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n*MATERIAL_LIST\n{\n" +
           materials + "}\n*OBJECT_LIST\n{\n" + objects + "}";
}

std::string objects(const std::string& count, const std::string& blocks) {
    // The count is passed as a string and is independent of the blocks given, which is what lets a
    // case declare 2147483647 objects and supply one.
    return modelText("\t*MATERIAL_COUNT\t0\n", "\t*OBJECT_COUNT\t" + count + "\n" + blocks);
}

const std::string kTm =
    "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tN\n\t\t\t*TM_ROW0 1\t0\t0\n\t\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t\t*TM_ROW2 0\t0\t1\n\t\t\t*TM_ROW3 0\t0\t0\n\t\t}\n";

// Must stay below kTm: globals of one file are initialised in the order they are defined, and this
// one copies its text.
const std::string kAttachmentPoint =
    "\t*GMID_ATTACHMENTPT\n\t{\n\t\t*NODE_NAME\tA\n" + kTm + "\t\tUSER DATA\tdata\n\t}\n";

std::string material(const std::string& tail) {
    // The tail goes in after the last fixed field and before the closing brace, where a texture
    // list can stand. An empty tail gives a plain material.
    return "\t\t*MATERIAL\n\t\t{\n\t\t\t*MATERIAL_REF_NO\t1\n\t\t\t*MATERIAL_NAME\tM\n"
           "\t\t\t*MATERIAL_CLASS\tStandard\n\t\t\t*MATERIAL_AMBIENT\t0x000000\n"
           "\t\t\t*MATERIAL_DIFFUSE\t0x000000\n\t\t\t*MATERIAL_SPECULAR\t0x000000\n"
           "\t\t\t*MATERIAL_SHINE\t0\n\t\t\t*MATERIAL_SHINESTRENGTH\t0\n\t\t\t*MATERIAL_TRANSPARENCY\t0\n"
           "\t\t\t*MATERIAL_WIRESIZE\t1\n\t\t\t*MATERIAL_SHADING\tBlinn\n\t\t\t*MATERIAL_XP_FALLOFF\t0\n"
           "\t\t\t*MATERIAL_SELFILLUM\t0\n\t\t\t*MATERIAL_FALLOFF\tIn\n\t\t\t*MATERIAL_XP_TYPE\tFilter\n" +
           tail + "\t\t}\n";
}

// A geometry object whose mesh has the three counts and then the given lines.
std::string geometry(const std::string& v, const std::string& f, const std::string& lines) {
    // The lines stand inside the mesh block, whose brace and the object's are closed after them.
    // Cases that fail within their lines may leave a block of their own open.
    return "\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tG\n\t\t*NODE_SHADEVERTS\t1\n" + kTm +
           "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t" + v + "\n\t\t\t*MESH_NUMFACES\t" +
           f + "\n" + lines + "\t\t}\n\t}\n";
}

std::string collectionText(const std::string& bodies, const std::string& pairs) {
    // The number of bodies appears twice, for the collection and for its list, and the two agree.
    // The pair list holds one pair whatever its count says.
    return "\t*GMID_HAVOK_RBCOLLECTION\n\t{\n\t\t*NODE_NAME\tC\n\t\t*NUM_DISABLED_PAIRS\t0\n"
           "\t\t*SOLVER_TYPE\t0\n\t\t*COUNT\t" +
           bodies + "\n\t\t*GMID_HAVOK_RIGIDBODY_LIST\n\t\t{\n\t\t\t*COUNT\t" + bodies +
           "\n\t\t}\n\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n\t\t{\n\t\t\t*COUNT\t" + pairs +
           "\n\t\t\t{ a\tb }\n\t\t}\n\t}\n";
}

std::string solverText(const std::string& count) {
    // The list is empty, so for any count above zero the first thing read as a constraint is the
    // closing brace.
    return "\t*GMID_HAVOK_CONSTRAINTSOLVER\n\t{\n\t\t*NODE_NAME\tS\n\t\t*THRESHOLD\t1\n"
           "\t\t*RB_COLLECTION_NAME\tC\n\t\t*GMID_HAVOK_CONSTRAINT_LIST\n\t\t{\n\t\t\t*COUNT\t" +
           count + "\n\t\t}\n\t}\n";
}

std::string nestedMaterialText(int depth) {
    std::string text = "\t*MATERIAL_COUNT\t1\n";
    // Each level opens two blocks, the material and its sub-material list, so two closing braces
    // are collected per level and appended after the innermost one.
    std::string close;
    for (int i = 0; i < depth; ++i) {
        text +=
            "*MATERIAL\n{\n*MATERIAL_REF_NO 1\n*MATERIAL_NAME M\n*MATERIAL_CLASS S\n"
            "*MATERIAL_AMBIENT 0x000000\n*MATERIAL_DIFFUSE 0x000000\n*MATERIAL_SPECULAR 0x000000\n"
            "*MATERIAL_SHINE 0\n*MATERIAL_SHINESTRENGTH 0\n*MATERIAL_TRANSPARENCY 0\n*MATERIAL_WIRESIZE 0\n"
            "*MATERIAL_SHADING Blinn\n*MATERIAL_XP_FALLOFF 0\n*MATERIAL_SELFILLUM 0\n"
            "*MATERIAL_FALLOFF In\n*MATERIAL_XP_TYPE Filter\n*MATERIAL_LIST\n{\n*MATERIAL_COUNT 1\n";
        close += "}\n}\n";
    }
    return modelText(text + "*MATERIAL_COUNT 0\n}\n" + close, "\t*OBJECT_COUNT\t0\n");
}

struct TextCase {
    const char* name;
    std::string input;
    int status;
    std::string reason;  // status 1: the box before the input dump, or readHeader's console line
};

std::string lacks(const std::string& list, std::int64_t missing) {
    // The number is the count of absent entries, not the declared count: 2147483647 declared and
    // one given leaves 2147483646.
    return "readGeoMesh(): " + list + " lacks " + std::to_string(missing) +
           " of its entries, too many to fill in!\n";
}

std::vector<TextCase> textCases() {
    std::vector<TextCase> cases;
    const std::string max = "2147483647", min = "-2147483648";
    // One object is read properly, then the list's closing brace is taken for the keyword of the
    // second, which is why the message names it.
    cases.push_back(
        {"ObjectCountMax", objects(max, kAttachmentPoint), 1, "readObjectList(): Unknown object type }!\n"});
    cases.push_back({"ObjectCountMin", objects(min, ""), 0, ""});
    // After the one material, the closing brace passes for the next keyword, and the bracket that
    // should follow it turns out to be *OBJECT_LIST.
    cases.push_back({"MaterialCountMax",
                     modelText("\t*MATERIAL_COUNT\t" + max + "\n" + material(""), "\t*OBJECT_COUNT\t0\n"), 1,
                     "openBracket(): Expected opening bracket, found *OBJECT_LIST instead!\n"});
    cases.push_back(
        {"MaterialCountMin", modelText("\t*MATERIAL_COUNT\t" + min + "\n", "\t*OBJECT_COUNT\t0\n"), 0, ""});
    // The same slip one level deeper: the texture list's brace is taken as a keyword, and the
    // material's own brace is found in place of an opening one.
    cases.push_back({"TextureCountMax",
                     modelText("\t*MATERIAL_COUNT\t1\n" +
                                   material("\t\t\t*TEXTURE_LIST\n\t\t\t{\n\t\t\t\t*TEXTURE_COUNT\t" + max +
                                            "\n\t\t\t}\n"),
                               "\t*OBJECT_COUNT\t0\n"),
                     1, "openBracket(): Expected opening bracket, found } instead!\n"});
    cases.push_back({"TextureCountMin",
                     modelText("\t*MATERIAL_COUNT\t1\n" +
                                   material("\t\t\t*TEXTURE_LIST\n\t\t\t{\n\t\t\t\t*TEXTURE_COUNT\t" + min +
                                            "\n\t\t\t}\n"),
                               "\t*OBJECT_COUNT\t0\n"),
                     0, ""});
    // Also used in the texture and colour vertex lists, where it counts as one entry despite its
    // keyword: their expected reasons say that all but one are absent.
    const std::string vertex = "*MESH_VERTEX\t0\t1\t2\t3\n";
    cases.push_back({"VertexCountMax",
                     objects("1", geometry(max, "0", "*MESH_VERTEX_LIST\n{\n" + vertex + "}\n")), 1,
                     lacks("*MESH_VERTEX_LIST", kMax - 1LL)});
    cases.push_back(
        {"FaceCountMax",
         objects("1",
                 geometry("0", max, "*MESH_FACE_LIST\n{\n*MESH_FACE 0: A: 0 B: 1 C: 2 *MESH_MTLID 0\n}\n")),
         1, lacks("*MESH_FACE_LIST", kMax - 1LL)});
    // The number of normals follows the face count. No face list is given, so the normals are what
    // fails. One face normal with its three vertex normals is one entry.
    cases.push_back(
        {"NormalCountMax",
         objects("1", geometry("0", max,
                               "*MESH_NORMALS\n{\n*MESH_FACENORMAL 0 0 0 1\n\t*MESH_VERTEXNORMAL 0 0 0 1\n"
                               "\t*MESH_VERTEXNORMAL 0 0 0 1\n\t*MESH_VERTEXNORMAL 0 0 0 1\n}\n")),
         1, lacks("*MESH_NORMALS", kMax - 1LL)});
    cases.push_back(
        {"TextureVertexCountMax",
         objects("1",
                 geometry("0", "0", "*MESH_NUMTVERTEX\t" + max + "\n*MESH_TVERTLIST\n{\n" + vertex + "}\n")),
         1, lacks("*MESH_TVERTLIST", kMax - 1LL)});
    cases.push_back(
        {"TextureFaceCountMax",
         objects("1", geometry("0", "0",
                               "*MESH_NUMTFACES\t" + max + "\n*MESH_TFACELIST\n{\n*MESH_TFACE 0 1 2 3\n}\n")),
         1, lacks("*MESH_TFACELIST", kMax - 1LL)});
    cases.push_back(
        {"ColourVertexCountMax",
         objects("1",
                 geometry("0", "0", "*MESH_NUMCVERTEX\t" + max + "\n*MESH_CVERTLIST\n{\n" + vertex + "}\n")),
         1, lacks("*MESH_CVERTLIST", kMax - 1LL)});
    // The channel's block is left unclosed. The list is found short at its own closing brace,
    // before the end of the channel matters.
    cases.push_back({"ChannelVertexCountMax",
                     objects("1", geometry("0", "0",
                                           "*MESH_MAPPINGCHANNEL\t2\n{\n*MESH_NUMTVERTEX\t" + max +
                                               "\n*MESH_TVERTLIST\n{\n*MESH_TVERT 0 1 2 3\n}\n")),
                     1, lacks("*MESH_TVERTLIST", kMax - 1LL)});
    // Inside a channel the face count is *MESH_NUMTVFACES, whereas the mesh's own is
    // *MESH_NUMTFACES. The empty vertex list comes first so that the reader gets as far as the
    // faces.
    cases.push_back(
        {"ChannelFaceCountMax",
         objects("1", geometry("0", "0",
                               "*MESH_MAPPINGCHANNEL\t2\n{\n*MESH_NUMTVERTEX\t0\n*MESH_TVERTLIST\n{\n}\n"
                               "*MESH_NUMTVFACES\t" +
                                   max + "\n*MESH_TFACELIST\n{\n*MESH_TFACE 0 1 2 3\n}\n")),
         1, lacks("*MESH_TFACELIST", kMax - 1LL)});
    // Each list is present but empty, which is all that a count below zero asks for. Both -1 and
    // the smallest value are used, and every block is closed, since the whole text has to compile.
    cases.push_back(
        {"MeshCountsMin",
         objects("1", geometry(min, min,
                               "*MESH_VERTEX_LIST\n{\n}\n*MESH_FACE_LIST\n{\n}\n*MESH_NUMTVERTEX\t" + min +
                                   "\n*MESH_TVERTLIST\n{\n}\n*MESH_NUMTFACES\t-1\n*MESH_TFACELIST\n{\n}\n"
                                   "*MESH_NUMCVERTEX\t" +
                                   min +
                                   "\n*MESH_CVERTLIST\n{\n}\n*MESH_CFACELIST\n{\n}\n*MESH_NORMALS\n{\n}\n"
                                   "*MESH_MAPPINGCHANNEL\t2\n{\n*MESH_NUMTVERTEX\t-1\n*MESH_TVERTLIST\n{\n}\n"
                                   "*MESH_NUMTVFACES\t" +
                                   min + "\n*MESH_TFACELIST\n{\n}\n}\n")),
         0, ""});
    cases.push_back(
        {"RigidBodyCountMax", objects("1", collectionText(max, "0")), 1,
         "openBracket(): Expected opening bracket, found *GMID_HAVOK_DIS_COLLISION_PAIRS instead!\n"});
    // After the one pair the search for another opening brace goes on past the closing braces,
    // until the file ends.
    cases.push_back({"PairCountMax", objects("1", collectionText("0", max)), 1,
                     "Unexpected end of file: expected \"{\"!\n"});
    // Spelled out without collectionText, whose fixed pair would be left unread under a count
    // below zero.
    cases.push_back(
        {"BodyAndPairCountsMin",
         objects("1",
                 "\t*GMID_HAVOK_RBCOLLECTION\n\t{\n\t\t*NODE_NAME\tC\n\t\t*NUM_DISABLED_PAIRS\t0\n"
                 "\t\t*SOLVER_TYPE\t0\n\t\t*COUNT\t0\n\t\t*GMID_HAVOK_RIGIDBODY_LIST\n\t\t{\n"
                 "\t\t\t*COUNT\t" +
                     min +
                     "\n\t\t}\n\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n\t\t{\n"
                     "\t\t\t*COUNT\t" +
                     min + "\n\t\t}\n\t}\n"),
         0, ""});
    // This reason, unlike the others, has no newline at its end, and the comparison is exact.
    cases.push_back({"ConstraintCountMax", objects("1", solverText(max)), 1,
                     "readHavokCItem(): Unknown Constraint type }!"});
    cases.push_back({"ConstraintCountMin", objects("1", solverText(min)), 0, ""});

    // Nesting far past the bound stops at the bound, long before the stack would.
    cases.push_back({"MaterialNesting", nestedMaterialText(20000), 1,
                     "readMaterialList(): Material lists are nested deeper than 1000 levels!\n"});

    // One enormous line: the whole model on one line makes the model type the rest of the file;
    // a scene file name of 8 MiB is taken whole; 8 MiB of blanks are no keyword.
    std::string oneLine = objects("1", kAttachmentPoint);
    // Tabs are kept and the words stay separated by blanks, so the line breaks are the one thing
    // the text loses.
    for (char& ch : oneLine)
        if (ch == '\n') ch = ' ';
    cases.push_back(
        {"WholeModelOnOneLine", oneLine, 1, "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n"});
    std::string longName = objects("0", "");
    // 17 is the length of the keyword, the tab and the one-letter name, all of which are replaced.
    longName.replace(longName.find("*SCENE_FILENAME\tx"), 17,
                     "*SCENE_FILENAME\t" + std::string(8 << 20, 'x'));
    cases.push_back({"EightMebibyteLine", longName, 0, ""});
    cases.push_back({"EightMebibytesOfBlanks", "GMA" + std::string(8 << 20, ' ') + "\t", 1,
                     "Unexpected end of file: expected *GABRIEL_ASCIIEXPORT!\n"});

    // A word of a million characters where an object keyword, a number and a mesh keyword stand.
    const std::string million(1'000'000, 'W');
    // The message must carry the whole word, as the expected reason contains all million
    // characters.
    cases.push_back({"MillionCharacterObjectKeyword", objects("1", million + "\n"), 1,
                     "readObjectList(): Unknown object type " + million + "!\n"});
    std::string digits = modelText("\t*MATERIAL_COUNT\t1\n" + material(""), "\t*OBJECT_COUNT\t0\n");
    // A whole number far beyond 32 bits. The status of 0 requires that it is taken without an
    // error.
    digits.replace(digits.find("FIRSTFRAME\t0"), 12, "FIRSTFRAME\t" + std::string(1'000'000, '9'));
    // The tab in the search text keeps it from matching SHINESTRENGTH. The value is far beyond the
    // range of a float, while the next one is an ordinary fraction with a million digits.
    digits.replace(digits.find("SHINE\t0"), 7, "SHINE\t" + std::string(1'000'000, '7') + ".5");
    digits.replace(digits.find("SHINESTRENGTH\t0"), 15, "SHINESTRENGTH\t0." + std::string(1'000'000, '1'));
    cases.push_back({"MillionDigitNumbers", digits, 0, ""});
    // An unknown keyword inside a mesh raises a question instead of an error, and with the answer
    // Yes the compilation goes on to succeed.
    cases.push_back({"MillionCharacterMeshKeyword", objects("1", geometry("0", "0", million + "\n")), 0, ""});
    return cases;
}

TEST(HostileText, EveryCaseEndsWithItsReason) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        // The last argument answers Yes to every question, matching the --yes that runProgram
        // passes.
        CompileRun run = compileText(c.input, {}, true);
        EXPECT_EQ(run.status, c.status) << run.console;
        std::vector<UiEvent> boxes = run.ui.messages();
        if (c.status == 0) {
            // Needed before back(), which is undefined on an empty vector.
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().caption, "Compiling successful! :)");
        } else if (c.reason.rfind("readHeader", 0) == 0) {
            // Errors in the header go to the console without any box, so the console must hold the
            // reason and nothing else.
            EXPECT_EQ(run.console, c.reason);
            EXPECT_TRUE(boxes.empty());
        } else {
            // The dump of the input is the last box and the reason the one before it, so the index
            // below needs at least two. Questions answered earlier may precede them.
            ASSERT_GE(boxes.size(), 2u);
            EXPECT_EQ(boxes.back().caption, "Input File Dump");
            EXPECT_EQ(boxes[boxes.size() - 2].text, c.reason);
        }
    }
}

TEST(HostileText, MemoryInProportionAndTheProgramEndsTheSameWay) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        // The result, binary included, is dropped inside the child, but it exists while the
        // conversion runs and so counts towards the peak.
        expectMemoryInProportion([&] { compileText(c.input, {}, true); }, c.input.size());
        runProgram(false, c.input, c.status);
    }
}

}  // namespace
