// Random but well-formed binary models from a seed, for round trips and benchmarks.
//
// A model is plain data that mirrors the binary layout field by field, so that a test can
// build the bytes (writeModel, with the independent byte builder of bytes.h, not belmire's
// writer) and also say what belmire will make of them (normaliseModel: the model as belmire
// writes it back after ardune's text). The generator draws from its own PRNG, so a seed gives
// the same model with every compiler and standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace testing_support::gen {

// splitmix64: small, fast, and the same sequence everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }
    // 0 .. n-1 (n > 0).
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // lo .. hi, both included.
    std::int32_t range(std::int32_t lo, std::int32_t hi) {
        auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
        return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(below(span)));
    }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

private:
    std::uint64_t state_;
};

struct Range {
    int min = 0;
    int max = 0;
};

struct GeneratorOptions {
    Range objects{0, 8};
    // Kinds of object drawn for the object list.
    bool geometry = true;
    bool lights = true;
    bool attachmentPoints = true;
    bool simObjects = true;
    bool rbCollections = true;
    bool constraintSolvers = true;  // with hinges, wheels and point-to-point constraints
    bool angularDashpots = true;

    Range vertices{0, 12};
    Range faces{0, 12};
    Range textureVertices{0, 10};  // T, and t of a mapping channel
    Range colourVertices{0, 10};   // K
    Range channels{0, 3};
    int texturedPercent = 50;  // meshes with texture vertices (T)
    int colouredPercent = 40;  // meshes with colour vertices (K)
    // Face indices that are now and then any value at all, not an index into their list.
    bool wildIndices = true;
    Range materials{0, 3};
    Range textures{0, 3};
    int materialDepth = 3;  // sub-material lists nested at most this deep
    Range rigidBodies{0, 3};
    Range collectionChildren{0, 3};
    Range pairs{0, 3};
    Range constraints{0, 3};
    int maxStringLength = 12;

    // Fields that carry nothing or that belmire derives: reserved words, fourth colour bytes,
    // size fields, zero runs before transforms and after hinges and wheels, material slots and
    // solver counts other than the list's count, mapping-channel flags other than 1.
    bool junk = true;
    // Codes outside the word tables, shown with the default word.
    bool outOfTableCodes = true;
    // Counts below zero, which give no entries.
    bool negativeCounts = true;
    // Floats that six decimals do not keep.
    bool inexactFloats = true;
    // Floats of any bit pattern, now and then (half the floats); a NaN is drawn as the quiet NaN
    // of its sign, the one that "nan" and "-nan" read back as, since the text keeps no payload.
    bool anyFloatBits = false;
    // Forms whose text belmire does not give back unchanged: light types other than 0, and
    // texture, sub-material and constraint lists of count 0 or less behind a positive slot.
    bool textChanging = false;
    // References that agree with what they name, so that belmire warns of nothing: a node
    // transform named as its object, parents that name an earlier object, material references and
    // face material ids within the materials, corners only into lists that have entries, and no
    // names or strings that end in blanks. Off by default: the tests' models stay as they are.
    bool consistentReferences = false;
};

using Size = std::optional<std::uint32_t>;  // nullopt: the registry's size rule
using OptString = std::optional<std::string>;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0, unused = 0;
};

struct NodeTM {
    std::uint32_t leadingZeros = 0;  // zero bytes before the chunk
    Size size;
    OptString name;
    float m[12] = {};
};

struct Texture {
    Size size;
    std::string mapName, mapClass, bitmap;
    float amount = 0;
    std::int32_t slot = 1, mapType = 0;
    float uOffset = 0, vOffset = 0, uTiling = 0, vTiling = 0, angle = 0, blur = 0, blurOffset = 0,
          noiseAmount = 0, noiseSize = 0;
    std::int32_t noiseLevel = 0;
    float noisePhase = 0;
    std::uint32_t reserved1[2] = {};
    std::int32_t filter = 0, mapChannel = 0;
    std::uint32_t reserved2 = 0;
};

struct TextureList {
    Size size;
    std::int32_t count = 0;  // the textures are max(count, 0)
    std::vector<Texture> textures;
};

struct MaterialList;

struct Material {
    Size size;
    std::int32_t refNo = 0;
    std::string name, materialClass;
    Rgb ambient, diffuse, specular;
    float shine = 0, shineStrength = 0, transparency = 0, wireSize = 0;
    std::int32_t shading = 0;
    float xpFalloff = 0, selfIllum = 0;
    std::int32_t falloff = 0, xpType = 0;
    std::int32_t textureSlot = 0;  // > 0: textures follow
    std::optional<TextureList> textures;
    std::int32_t subSlot = 0;                // > 0: a sub-material list follows
    std::vector<MaterialList> subMaterials;  // one list, or none
};

struct MaterialList {
    Size size;
    std::int32_t count = 0;
    std::vector<Material> materials;
};

struct Face {
    std::int32_t a = 0, b = 0, c = 0, mtlid = 0;
};

struct MappingChannel {
    std::int32_t number = 0, t = 0;
    std::uint32_t reserved1 = 0;
    std::int32_t f = 0;
    std::uint32_t reserved2[4] = {};
    std::vector<float> tverts;         // 3 per texture vertex
    std::vector<std::int32_t> tfaces;  // 3 per texture face
};

struct Mesh {
    Size size;
    std::int32_t timeValue = 0, v = 0, f = 0, t = 0, k = 0, materialRef = 0;
    std::vector<float> verts;  // 3 per vertex
    std::vector<Face> faces;
    std::vector<float> tverts;         // T > 0
    std::vector<std::int32_t> tfaces;  // T > 0: 3 per face
    std::int32_t channelFlag = 0;
    std::int32_t channelCount = 0;  // written only when the flag is not 0
    std::vector<MappingChannel> channels;
    std::vector<float> cverts;         // K > 0
    std::vector<std::int32_t> cfaces;  // K > 0: 3 per face
    std::vector<float> normals;        // F > 0: 12 per face
    std::int32_t backfaceCull = 0;
};

struct GeomObject {
    Size size;
    OptString name, parent;
    std::uint8_t shadeVerts = 0;
    NodeTM tm;
    Mesh mesh;
};

struct Light {
    Size size;
    OptString name;
    NodeTM tm;
    std::uint32_t reserved1 = 0;
    std::int32_t type = 0, shadows = 0, useLight = 0;
    Rgb colour;
    float intensity = 0, aspect = 0;
    std::uint32_t reserved2[2] = {};
    float attnStart = 0, attnEnd = 0, tdist = 0;
    std::uint32_t useFarAttenuation = 0;
};

struct AttachmentPt {
    Size size;
    OptString name;
    NodeTM tm;
    OptString userData;  // nullopt: a count of 0
};

struct SimObject {
    Size size;
    OptString name;
    float gravity[3] = {};
    float worldScale = 0, simTolerance = 0;
    std::int32_t resolver = 0;
    std::uint8_t includeDrag = 0;
    float linearDrag = 0, angularDrag = 0;
    std::uint8_t includeDeactivator = 0;
    float shortFreq = 0, longFreq = 0;
    std::uint8_t useFastSubspace = 0;
    float updatesPerTimestep = 0;
    std::int32_t numCollisionPairs = 0;
};

struct RigidBody {
    Size size;
    OptString name;
    float mass = 0, elasticity = 0, friction = 0, optimizationLevel = 0;
    std::int32_t unyielding = 0, simulationGeometry = 0;
    OptString geometryProxy;
    std::uint8_t useDisplayProxy = 0, disableCollisions = 0, inactive = 0;
    OptString displayProxy;
    NodeTM tm;
    std::int32_t geoType = 0, numberOfChildren = 0;
};

struct RigidBodyList {
    Size size;
    std::int32_t count = 0;
    std::vector<RigidBody> bodies;
};

struct DisabledPairs {
    Size size;
    std::int32_t count = 0;
    std::vector<std::pair<std::string, std::string>> pairs;
};

struct RBCollection {
    Size size;
    OptString name;
    std::int32_t numDisabledPairs = 0, solverType = 0;
    std::vector<std::variant<RigidBodyList, DisabledPairs>> children;
};

struct Hinge {
    Size size;
    OptString name;
    NodeTM tm;
    std::string body1, body2;
    float point[3] = {}, spinAxis[3] = {};
    std::uint8_t isLimited = 0;
    float friction = 0;
    float angleLimits[2] = {};
    std::uint32_t trailingZeros = 0;
};

struct Wheel {
    Size size;
    OptString name;
    NodeTM tm;
    std::string body1, body2;
    float point[3] = {}, spinAxis[3] = {}, suspensionAxis[3] = {}, suspensionLimits[2] = {};
    float suspensionFriction = 0, angularSpeed = 0, gain = 0;
    std::uint32_t trailingZeros = 0;
};

struct PointToPoint {
    Size size;
    OptString name;
    NodeTM tm;
    std::string body1, body2;
    float first[3] = {}, second[3] = {};
};

using Constraint = std::variant<Hinge, Wheel, PointToPoint>;

struct ConstraintList {
    Size size;
    std::int32_t count = 0;
    std::vector<Constraint> entries;
};

struct ConstraintSolver {
    Size size;
    OptString name;
    float threshold = 0;
    OptString rbCollectionName;
    std::int32_t constraintCount = 0;  // > 0: the list follows
    std::optional<ConstraintList> list;
};

struct AngularDashpot {
    Size size;
    OptString name;
    NodeTM tm;
    std::string body1, body2;
    float strength = 0, damping = 0;
    std::uint8_t allowInterpenetrations = 0;
    float quaternion[4] = {};
};

using Object =
    std::variant<GeomObject, Light, AttachmentPt, SimObject, RBCollection, ConstraintSolver, AngularDashpot>;

struct ObjectList {
    Size size;
    std::int32_t count = 0;
    std::vector<Object> objects;
};

struct Scene {
    Size size;
    std::string fileName;
    std::int32_t firstFrame = 0, lastFrame = 0, frameSpeed = 0, ticksPerFrame = 0;
    Rgb background, ambient;
};

struct Model {
    std::int32_t version = 0;
    Scene scene;
    MaterialList materials;
    ObjectList objects;
};

Model generateModel(std::uint64_t seed, const GeneratorOptions& options = {});

// One geometry object and nothing else: count vertices, faces, texture and colour vertices, one
// mapping channel, no materials, every index and count in range. A large mesh, for conversions
// that take a while.
GeneratorOptions singleMeshOptions(std::int32_t count);

// The binary file: "GMI", the version, MODEL_TYPE, SCENE, MATERIAL_LIST, OBJECT_LIST.
std::string writeModel(const Model& model);

// The model as belmire writes it back from ardune's text: sizes by the registry's rules,
// reserved words and fourth colour bytes 0, no zero runs, codes outside the tables as the
// default code, floats through "%f" and back (exactFloats: unchanged), absent names as the text "(null)"
// where belmire writes names as text, slots and counts derived from the lists, and the mends' forms.
Model normaliseModel(const Model& model);
// The same for ardune's text with exact floats (--exact-floats): every float comes back as it was.
Model normaliseModel(const Model& model, bool exactFloats);

// A float as six decimals of "%f" keep it, read back as float32.
float sixDecimals(float value);

// What a round trip of the model meets besides bytes.
struct Expectations {
    // The text that ardune writes compiles back to a binary whose text is the same.
    bool textStable = true;
};
Expectations expectationsOf(const Model& model);

}  // namespace testing_support::gen
