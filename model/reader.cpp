// The one decoder of the binary model file: one function per chunk kind, each called with the
// input at its chunk header, each reading its fields in the order of the chunk's layout with the
// field names that an end-of-input error gives. The text conversion, the summary and the glTF
// writer all take the model from here; the text conversion follows the walk through ReadEvents
// (its progress lines stand where the hooks are called, and its errors are these), so every view
// of a model fails where and as the text fails.
#include <string>
#include <utility>

#include "common/model_form.h"
#include "model/bin_reader.h"
#include "model/model.h"

namespace model {
namespace {

constexpr int kMaxMaterialDepth = 1000;  // as deep as the text conversion nests sub-materials

struct Reader {
    BinReader in;
    ReadEvents& events;
    int materialDepth = 0;
    MeshCut meshCut;  // the part of the mesh being read
};

Rgb readRgb(Reader& r, const char* what) {
    std::string_view b = r.in.readBinBytes(4, what);
    return {static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1]),
            static_cast<std::uint8_t>(b[2])};
}

// count entries of the given 32-bit fields into list, taken as a view when the input holds them
// all. When it does not, the error names the field and the byte where reading entry after entry
// would have met the end, and list holds the whole entries there are.
void readList(Reader& r, ListView& list, std::int32_t count, std::initializer_list<const char*> fields) {
    const std::size_t stride = 4 * fields.size();
    list.stride = stride;
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (r.in.remaining() / stride < n) {
        const std::size_t words = r.in.remaining() / 4;
        list.data = reinterpret_cast<const unsigned char*>(r.in.readBinBytes(0, "a list").data());
        list.count = words / fields.size();
        if (const std::size_t partial = words % fields.size())
            r.meshCut.partial = {list.at(list.count), 1, 4 * partial};
        throwUnexpectedEnd(r.in.position() + 4 * words, fields.begin()[words % fields.size()]);
    }
    list.data = reinterpret_cast<const unsigned char*>(r.in.readBinBytes(n * stride, "a list").data());
    list.count = n;
}

NodeTM readNodeTM(Reader& r, int depth) {
    NodeTM tm;
    r.in.skipZeroBytes();
    r.in.skipChunkHeader("the NODE_TM chunk header");
    tm.name = r.in.readBinOptionalString("the NODE_TM *NODE_NAME");
    r.events.named(gmf::ChunkType::NODE_TM, tm.name, depth);
    for (auto& row : tm.rows)
        for (float& v : row) v = r.in.readFloat32("a *TM_ROW value");
    return tm;
}

MaterialList readMaterialList(Reader& r, int depth);

Texture readTexture(Reader& r, int depth) {
    Texture t;
    r.in.skipChunkHeader("the TEXTURE chunk header");
    t.mapName = r.in.readBinString("*MAP_NAME");
    r.events.named(gmf::ChunkType::TEXTURE, t.mapName, depth);
    t.mapClass = r.in.readBinString("*MAP_CLASS");
    t.bitmap = r.in.readBinString("*BITMAP");
    t.amount = r.in.readFloat32("*MAP_AMOUNT");
    t.slot = r.in.readInt32("the map slot");
    t.mapType = r.in.readInt32("*MAP_TYPE");
    t.uOffset = r.in.readFloat32("*UVW_U_OFFSET");
    t.vOffset = r.in.readFloat32("*UVW_V_OFFSET");
    t.uTiling = r.in.readFloat32("*UVW_U_TILING");
    t.vTiling = r.in.readFloat32("*UVW_V_TILING");
    t.angle = r.in.readFloat32("*UVW_ANGLE");
    t.blur = r.in.readFloat32("*UVW_BLUR");
    t.blurOffset = r.in.readFloat32("*UVW_BLUR_OFFSET");
    t.noiseAmount = r.in.readFloat32("*UVW_NOISE_AMT");
    t.noiseSize = r.in.readFloat32("*UVW_NOISE_SIZE");
    t.noiseLevel = r.in.readInt32("*UVW_NOISE_LEVEL");
    t.noisePhase = r.in.readFloat32("*UVW_NOISE_PHASE");
    r.in.readBinBytes(8, "the TEXTURE reserved bytes");
    t.filter = r.in.readInt32("*BITMAP_FILTER");
    t.mapChannel = r.in.readInt32("*BITMAP_MAP_CHANNEL");
    r.in.readBinBytes(4, "the TEXTURE reserved bytes");
    return t;
}

void readTextureList(Reader& r, Material& m, int depth) {
    r.in.skipChunkHeader("the TEXTURE_LIST chunk header");
    m.textureCount = r.in.readInt32("*TEXTURE_COUNT");
    for (std::int32_t i = 0; i < *m.textureCount; ++i) m.textures.push_back(readTexture(r, depth + 1));
}

Material readMaterial(Reader& r, int depth) {
    Material m;
    r.in.skipChunkHeader("the MATERIAL chunk header");
    m.refNo = r.in.readInt32("*MATERIAL_REF_NO");
    m.name = r.in.readBinString("*MATERIAL_NAME");
    r.events.named(gmf::ChunkType::MATERIAL, m.name, depth);
    m.materialClass = r.in.readBinString("*MATERIAL_CLASS");
    m.ambient = readRgb(r, "*MATERIAL_AMBIENT");
    m.diffuse = readRgb(r, "*MATERIAL_DIFFUSE");
    m.specular = readRgb(r, "*MATERIAL_SPECULAR");
    m.shine = r.in.readFloat32("*MATERIAL_SHINE");
    m.shineStrength = r.in.readFloat32("*MATERIAL_SHINESTRENGTH");
    m.transparency = r.in.readFloat32("*MATERIAL_TRANSPARENCY");
    m.wireSize = r.in.readFloat32("*MATERIAL_WIRESIZE");
    m.shading = r.in.readInt32("*MATERIAL_SHADING");
    m.xpFalloff = r.in.readFloat32("*MATERIAL_XP_FALLOFF");
    m.selfIllum = r.in.readFloat32("*MATERIAL_SELFILLUM");
    m.falloff = r.in.readInt32("*MATERIAL_FALLOFF");
    m.xpType = r.in.readInt32("*MATERIAL_XP_TYPE");
    // Each slot tells whether its list follows; 0 or less means it is absent.
    if (r.in.readInt32("the texture-list slot") > 0) readTextureList(r, m, depth + 1);
    if (r.in.readInt32("the sub-material slot") > 0) {
        MaterialList subs = readMaterialList(r, depth + 1);
        m.subMaterialCount = subs.count;
        m.subMaterials = std::move(subs.materials);
        r.events.ends(gmf::ChunkType::MATERIAL_LIST);
    }
    return m;
}

MaterialList readMaterialList(Reader& r, int depth) {
    if (r.materialDepth >= kMaxMaterialDepth) {
        throw DecodeError{"Material lists nested deeper than " + std::to_string(kMaxMaterialDepth) +
                              " levels at byte " + std::to_string(r.in.position()),
                          "Error! Material lists are nested too deeply!\n"};
    }
    ++r.materialDepth;
    MaterialList list;
    r.in.skipChunkHeader("the MATERIAL_LIST chunk header");
    list.count = r.in.readInt32("*MATERIAL_COUNT");
    for (std::int32_t i = 0; i < list.count; ++i) list.materials.push_back(readMaterial(r, depth + 1));
    --r.materialDepth;
    return list;
}

Scene readScene(Reader& r, int depth) {
    Scene s;
    r.in.skipChunkHeader("the SCENE chunk header");
    s.fileName = r.in.readBinString("*SCENE_FILENAME");
    r.events.named(gmf::ChunkType::SCENE, s.fileName, depth);
    s.firstFrame = r.in.readInt32("*SCENE_FIRSTFRAME");
    s.lastFrame = r.in.readInt32("*SCENE_LASTFRAME");
    s.frameSpeed = r.in.readInt32("*SCENE_FRAMESPEED");
    s.ticksPerFrame = r.in.readInt32("*SCENE_TICKSPERFRAME");
    s.background = readRgb(r, "*SCENE_BACKGROUND_STATIC");
    s.ambient = readRgb(r, "*SCENE_AMBIENT_STATIC");
    return s;
}

void readMappingChannel(Reader& r, std::vector<MappingChannel>& channels) {
    MeshCut::Part& part = r.meshCut.part;
    part = MeshCut::Channels;
    MappingChannel c;
    c.channel = r.in.readInt32("the *MESH_MAPPINGCHANNEL number");
    c.tvertCount = r.in.readInt32("the channel's *MESH_NUMTVERTEX");
    r.in.readBinBytes(4, "the channel's reserved word");
    c.tfaceCount = r.in.readInt32("the channel's *MESH_NUMTFACES");
    r.in.readBinBytes(16, "the channel's reserved words");
    MappingChannel& into = channels.emplace_back(c);
    const char* value = "a channel *MESH_TVERT value";
    part = MeshCut::ChannelVertices;
    readList(r, into.tverts, into.tvertCount, {value, value, value});
    const char* index = "a channel *MESH_TFACE index";
    part = MeshCut::ChannelFaces;
    readList(r, into.tfaces, into.tfaceCount, {index, index, index});
}

// Read into m as it goes, so that a cut mesh holds what was read.
void readMesh(Reader& r, Mesh& m) {
    MeshCut::Part& part = r.meshCut.part;
    part = MeshCut::Header;
    r.events.begins(gmf::ChunkType::MESH);
    r.in.skipChunkHeader("the MESH chunk header");
    m.timeValue = r.in.readInt32("*TIMEVALUE");
    const std::int32_t vertexCount = m.vertexCount = r.in.readInt32("*MESH_NUMVERTEX");
    const std::int32_t faceCount = m.faceCount = r.in.readInt32("*MESH_NUMFACES");
    const std::int32_t tvertCount = m.tvertCount = r.in.readInt32("*MESH_NUMTVERTEX");
    const std::int32_t cvertCount = m.cvertCount = r.in.readInt32("*MESH_NUMCVERTEX");
    m.materialRef = r.in.readInt32("*MATERIAL_REF");
    const char* vertex = "a *MESH_VERTEX value";
    part = MeshCut::Vertices;
    readList(r, m.vertices, vertexCount, {vertex, vertex, vertex});
    const char* corner = "a *MESH_FACE index";
    part = MeshCut::Faces;
    readList(r, m.faces, faceCount, {corner, corner, corner, "a *MESH_MTLID"});
    if (tvertCount > 0) {
        const char* value = "a *MESH_TVERT value";
        part = MeshCut::TextureVertices;
        readList(r, m.tverts, tvertCount, {value, value, value});
        // The texture faces have no count of their own: one per face.
        const char* index = "a *MESH_TFACE index";
        part = MeshCut::TextureFaces;
        readList(r, m.tfaces, faceCount, {index, index, index});
    }
    part = MeshCut::Channels;
    if (r.in.readInt32("the mapping-channel flag") != 0) {
        std::int32_t channels = r.in.readInt32("the mapping-channel count");
        for (std::int32_t i = 0; i < channels; ++i) readMappingChannel(r, m.channels);
    }
    if (cvertCount > 0) {
        const char* value = "a *MESH_CVERTLIST value";
        part = MeshCut::ColourVertices;
        readList(r, m.cverts, cvertCount, {value, value, value});
        const char* index = "a *MESH_CFACELIST index";
        part = MeshCut::ColourFaces;
        readList(r, m.cfaces, faceCount, {index, index, index});
    }
    if (faceCount > 0) {
        const char* face = "a *MESH_FACENORMAL value";
        const char* v = "a *MESH_VERTEXNORMAL value";
        part = MeshCut::Normals;
        readList(r, m.normals, faceCount, {face, face, face, v, v, v, v, v, v, v, v, v});
    }
    part = MeshCut::Cull;
    m.backfaceCull = r.in.readInt32("*BACKFACE_CULL");
}

GeomObject readGeomObject(Reader& r, int depth) {
    GeomObject g;
    r.in.skipChunkHeader("the GEOMOBJECT chunk header");
    g.name = r.in.readBinOptionalString("the GEOMOBJECT *NODE_NAME");
    r.events.named(gmf::ChunkType::GEOMOBJECT, g.name, depth);
    g.parent = r.in.readBinOptionalString("*NODE_PARENT");
    g.shadeVerts = r.in.readByte("*NODE_SHADEVERTS");
    g.tm = readNodeTM(r, depth + 1);
    try {
        r.meshCut = {};
        readMesh(r, g.mesh);
    } catch (const DecodeError&) {
        r.events.cutInMesh(g, r.meshCut);
        throw;
    }
    return g;
}

Light readLight(Reader& r, int depth) {
    Light l;
    r.in.skipChunkHeader("the LIGHT chunk header");
    l.name = r.in.readBinOptionalString("the LIGHT *NODE_NAME");
    r.events.named(gmf::ChunkType::LIGHT, l.name, depth);
    l.tm = readNodeTM(r, depth + 1);
    r.in.readBinBytes(4, "the LIGHT reserved word");
    l.type = r.in.readInt32("*LIGHT_TYPE");
    l.shadows = r.in.readInt32("*LIGHT_SHADOWS");
    l.useLight = r.in.readInt32("*LIGHT_USELIGHT");
    l.colour = readRgb(r, "*LIGHT_COLOR");
    l.intensity = r.in.readFloat32("*LIGHT_INTENS");
    l.aspect = r.in.readFloat32("*LIGHT_ASPECT");
    r.in.readBinBytes(8, "the LIGHT reserved words");
    l.attnStart = r.in.readFloat32("*LIGHT_ATTNSTART");
    l.attnEnd = r.in.readFloat32("*LIGHT_ATTNEND");
    l.tdist = r.in.readFloat32("*LIGHT_TDIST");
    l.useFarAttenuation = r.in.readInt32("*USE FAR ATTENUATION");
    return l;
}

AttachmentPt readAttachmentPt(Reader& r, int depth) {
    AttachmentPt a;
    r.in.skipChunkHeader("the GMID_ATTACHMENTPT chunk header");
    a.name = r.in.readBinOptionalString("the GMID_ATTACHMENTPT *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_ATTACHMENTPT, a.name, depth);
    a.tm = readNodeTM(r, depth + 1);
    a.userData = r.in.readBinString("USER DATA");
    return a;
}

SimObject readHavokSimobject(Reader& r, int depth) {
    SimObject s;
    r.in.skipChunkHeader("the GMID_HAVOK_SIMOBJECT chunk header");
    s.name = r.in.readBinOptionalString("the GMID_HAVOK_SIMOBJECT *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_HAVOK_SIMOBJECT, s.name, depth);
    for (float& g : s.gravity) g = r.in.readFloat32("*GRAVITY");
    s.worldScale = r.in.readFloat32("*WORLDSCALE");
    s.simTolerance = r.in.readFloat32("*SIMTOLERANCE");
    s.resolver = r.in.readInt32("*RESOLVER");
    s.includeDrag = r.in.readByte("*INCLUDE_DRAG");
    s.linearDrag = r.in.readFloat32("*LINEAR_DRAG");
    s.angularDrag = r.in.readFloat32("*ANGULAR_DRAG");
    s.includeDeactivator = r.in.readByte("*INCLUDE_DEACTIVATOR");
    s.shortFreq = r.in.readFloat32("*SHORTFREQ");
    s.longFreq = r.in.readFloat32("*LONGFREQ");
    s.useFastSubspace = r.in.readByte("*USE_FAST_SUBSPACE");
    s.updatesPerTimestep = r.in.readFloat32("*UPDATES_PER_TIMESTEP");
    s.numCollisionPairs = r.in.readInt32("*NUM_COLLISION_PAIRS");
    return s;
}

RigidBody readHavokRB(Reader& r, int depth) {
    RigidBody b;
    r.in.skipChunkHeader("the GMID_HAVOK_RIGIDBODY chunk header");
    b.name = r.in.readBinOptionalString("the GMID_HAVOK_RIGIDBODY *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_HAVOK_RIGIDBODY, b.name, depth);
    b.mass = r.in.readFloat32("*MASS");
    b.elasticity = r.in.readFloat32("*ELASTICITY");
    b.friction = r.in.readFloat32("*FRICTION");
    b.optimizationLevel = r.in.readFloat32("*OPTIMIZATION_LEVEL");
    b.unyielding = r.in.readInt32("*UNYIELDING");
    b.simulationGeometry = r.in.readInt32("*SIMULATION_GEOMETRY");
    b.geometryProxy = r.in.readBinOptionalString("*GEOMETRY_PROXY_NAME");
    b.useDisplayProxy = r.in.readByte("*USE_DISPLAY_PROXY");
    b.disableCollisions = r.in.readByte("*DISABLE_COLLISIONS");
    b.inactive = r.in.readByte("*INACTIVE");
    b.displayProxy = r.in.readBinOptionalString("*DISPLAY_PROXY_NAME");
    b.tm = readNodeTM(r, depth + 1);
    b.geoType = r.in.readInt32("*HAVOK_GEO_TYPE");
    b.children = r.in.readInt32("*NUMBER_OF_CHILDREN");
    return b;
}

RigidBodyList readHavokRBList(Reader& r, int depth) {
    RigidBodyList list;
    r.in.skipChunkHeader("the GMID_HAVOK_RIGIDBODY_LIST chunk header");
    list.count = r.in.readInt32("the GMID_HAVOK_RIGIDBODY_LIST *COUNT");
    r.events.counted(gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST, list.count);
    for (std::int32_t i = 0; i < list.count; ++i) list.bodies.push_back(readHavokRB(r, depth + 1));
    return list;
}

DisabledPairList readHavokDisabledPairs(Reader& r) {
    DisabledPairList list;
    r.in.skipChunkHeader("the GMID_HAVOK_DIS_COLLISION_PAIRS chunk header");
    list.count = r.in.readInt32("the GMID_HAVOK_DIS_COLLISION_PAIRS *COUNT");
    r.events.counted(gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS, list.count);
    for (std::int32_t i = 0; i < list.count; ++i) {
        DisabledPair p;
        p.first = r.in.readBinString("the first name of a disabled pair");
        p.second = r.in.readBinString("the second name of a disabled pair");
        list.pairs.push_back(p);
    }
    return list;
}

RBCollection readHavokRBCollection(Reader& r, int depth) {
    RBCollection c;
    r.in.skipChunkHeader("the GMID_HAVOK_RBCOLLECTION chunk header");
    c.name = r.in.readBinOptionalString("the GMID_HAVOK_RBCOLLECTION *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_HAVOK_RBCOLLECTION, c.name, depth);
    c.numDisabledPairs = r.in.readInt32("*NUM_DISABLED_PAIRS");
    c.solverType = r.in.readInt32("*SOLVER_TYPE");
    // The size field does not bound the children: they end at the first chunk of another kind.
    for (;;) {
        if (r.in.nextChunkIs(gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST))
            c.lists.emplace_back(readHavokRBList(r, depth + 1));
        else if (r.in.nextChunkIs(gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS))
            c.lists.emplace_back(readHavokDisabledPairs(r));
        else
            return c;
    }
}

// What follows a constraint's type and version: the size, dropped; the name; the transform.
template <class C>
void readConstraintHead(Reader& r, const gmf::ChunkKind& kind, int depth, C& c) {
    r.in.readUInt32("the constraint's chunk size");
    c.name = r.in.readBinOptionalString("the constraint's *NODE_NAME");
    r.events.named(kind, c.name, depth);
    c.tm = readNodeTM(r, depth + 1);
    c.body1 = r.in.readBinString("*BODY1");
    c.body2 = r.in.readBinString("*BODY2");
}

HingeConstraint readHavokHingeC(Reader& r, int depth) {
    HingeConstraint h;
    readConstraintHead(r, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, depth, h);
    for (float& v : h.point) v = r.in.readFloat32("*POINT");
    for (float& v : h.spinAxis) v = r.in.readFloat32("*SPIN_AXIS");
    h.isLimited = r.in.readByte("*IS_LIMITED");
    h.friction = r.in.readFloat32("*FRICTION");
    for (float& v : h.angleLimits) v = r.in.readFloat32("*ANGLE_LIMITS");
    r.in.skipZeroBytes();
    return h;
}

WheelConstraint readHavokWheelC(Reader& r, int depth) {
    WheelConstraint w;
    readConstraintHead(r, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, depth, w);
    for (float& v : w.point) v = r.in.readFloat32("*POINT");
    for (float& v : w.spinAxis) v = r.in.readFloat32("*SPIN_AXIS");
    for (float& v : w.suspensionAxis) v = r.in.readFloat32("*SUSPENSION_AXIS");
    for (float& v : w.suspensionLimits) v = r.in.readFloat32("*SUSPENSION_LIMITS");
    w.suspensionFriction = r.in.readFloat32("*SUSPENSION_FRICTION");
    w.angularSpeed = r.in.readFloat32("*ANGULAR_SPEED");
    w.gain = r.in.readFloat32("*GAIN");
    r.in.skipZeroBytes();
    return w;
}

PointToPoint readHavokPointToPoint(Reader& r, int depth) {
    PointToPoint p;
    readConstraintHead(r, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, depth, p);
    for (auto& point : p.points)
        for (float& v : point) v = r.in.readFloat32("*POINT");
    return p;
}

bool isKind(std::string_view bytes, const gmf::ChunkKind& kind) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return bytes.size() == 8 && gmf::loadU32(b) == kind.type && gmf::loadU32(b + 4) == kind.version;
}

ConstraintSolver readHavokCSolver(Reader& r, int depth) {
    ConstraintSolver s;
    r.in.skipChunkHeader("the GMID_HAVOK_CONSTRAINTSOLVER chunk header");
    s.name = r.in.readBinOptionalString("the solver's *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, s.name, depth);
    s.threshold = r.in.readFloat32("*THRESHOLD");
    s.collection = r.in.readBinOptionalString("*RB_COLLECTION_NAME");
    // The list follows only when the solver counts constraints; its eight bytes are consumed
    // before they are compared, and stay consumed when they are not a list.
    s.constraintCount = r.in.readInt32("the solver's constraint count");
    if (s.constraintCount <= 0) return s;
    std::string_view listHeader = r.in.readBinBytes(8, "the GMID_HAVOK_CONSTRAINT_LIST chunk header");
    r.events.headerRead(listHeader);
    if (!isKind(listHeader, gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST)) return s;
    r.in.readUInt32("the GMID_HAVOK_CONSTRAINT_LIST chunk size");
    s.listCount = r.in.readInt32("*COUNT");
    for (std::int32_t i = 0; i < *s.listCount; ++i) {
        std::string_view entry = r.in.readBinBytes(8, "a constraint's chunk header");
        r.events.headerRead(entry);
        if (isKind(entry, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT)) {
            s.order.push_back({ConstraintRef::Hinge, std::uint32_t(s.hinges.size())});
            s.hinges.push_back(readHavokHingeC(r, depth + 2));
        } else if (isKind(entry, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT)) {
            s.order.push_back({ConstraintRef::Wheel, std::uint32_t(s.wheels.size())});
            s.wheels.push_back(readHavokWheelC(r, depth + 2));
        } else if (isKind(entry, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT)) {
            s.order.push_back({ConstraintRef::PointToPoint, std::uint32_t(s.pointToPoints.size())});
            s.pointToPoints.push_back(readHavokPointToPoint(r, depth + 2));
        } else {
            const auto* b = reinterpret_cast<const unsigned char*>(entry.data());
            std::uint32_t size = r.in.readUInt32("the size of an unknown constraint");
            r.in.readBinBytes(size, "an unknown constraint");
            s.order.push_back({ConstraintRef::Unknown, std::uint32_t(s.unknown.size())});
            s.unknown.push_back({gmf::loadU32(b), gmf::loadU32(b + 4)});
        }
    }
    return s;
}

AngularDashpot readHavokAngularDashpot(Reader& r, int depth) {
    AngularDashpot a;
    r.in.skipChunkHeader("the GMID_HAVOK_ANGULAR_DASHPOT chunk header");
    a.name = r.in.readBinOptionalString("the dashpot's *NODE_NAME");
    r.events.named(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, a.name, depth);
    a.tm = readNodeTM(r, depth + 1);
    a.body1 = r.in.readBinString("*BODY1");
    a.body2 = r.in.readBinString("*BODY2");
    a.strength = r.in.readFloat32("*STRENGTH");
    a.damping = r.in.readFloat32("*DAMPING");
    a.allowInterpenetrations = r.in.readByte("*ALLOW_INTERPENETRATIONS");
    for (float& v : a.quaternion) v = r.in.readFloat32("*QUATERNION");
    return a;
}

template <class T, T (*read)(Reader&, int)>
Object readObject(Reader& r, int depth) {
    return Object(read(r, depth));
}

struct ObjectRow {
    const gmf::ChunkKind& kind;
    Object (*read)(Reader&, int depth);
};

// The object list's children, compared in this order.
const ObjectRow kObjectKinds[] = {
    {gmf::ChunkType::GEOMOBJECT, readObject<GeomObject, readGeomObject>},
    {gmf::ChunkType::LIGHT, readObject<Light, readLight>},
    {gmf::ChunkType::GMID_ATTACHMENTPT, readObject<AttachmentPt, readAttachmentPt>},
    {gmf::ChunkType::GMID_HAVOK_SIMOBJECT, readObject<SimObject, readHavokSimobject>},
    {gmf::ChunkType::GMID_HAVOK_RBCOLLECTION, readObject<RBCollection, readHavokRBCollection>},
    {gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, readObject<ConstraintSolver, readHavokCSolver>},
    {gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, readObject<AngularDashpot, readHavokAngularDashpot>},
};

void readObjectList(Reader& r) {
    r.in.skipChunkHeader("the OBJECT_LIST chunk header");
    std::int32_t count = r.in.readInt32("*OBJECT_COUNT");
    r.events.objectListBegins(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const ObjectRow* row = nullptr;
        for (const ObjectRow& k : kObjectKinds) {
            if (r.in.nextChunkIs(k.kind)) {
                row = &k;
                break;
            }
        }
        if (!row) {
            if (r.in.remaining() < 8)
                throwUnexpectedEnd(r.in.position(), "the next object of the OBJECT_LIST");
            break;  // a child of an unknown kind ends the list; the walk meets it next
        }
        r.events.object(row->read(r, 1));
        r.events.ends(row->kind);
    }
    r.events.objectListEnds();
}

std::string hexBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        text += kHex[b >> 4];
        text += kHex[b & 15];
        text += ' ';
    }
    return text;
}

// A top-level chunk with a body: where it begins, and where its size field says it ends.
struct TopChunk {
    const gmf::ChunkKind* kind = nullptr;
    std::size_t start = 0;
    std::uint64_t end = 0;
};

// Why a walk that met the end of the input after `trailing` bytes that begin no chunk is not a
// whole file, or nothing. A file broken off between two chunks reads as a valid model: only the
// size field of the chunk it was cut in, the bytes of a header it was cut in, or the missing
// object list (a whole model's last chunk) tell it. The reading ignores size fields, and not every
// writer fills them: the last chunk's is believed only where the top-level chunks before it had
// theirs right (sizesHeld).
std::string endedEarly(std::size_t size, std::size_t trailing, const TopChunk& last, bool sizesHeld,
                       bool objectList) {
    const std::string at = "the file ends early, at byte " + std::to_string(size) + ": ";
    if (last.kind && sizesHeld && last.end > size) {
        return at + "inside the " + std::string(last.kind->keyword) + " chunk that begins at byte " +
               std::to_string(last.start) + ", whose size field says it ends at byte " +
               std::to_string(last.end);
    }
    if (trailing > 0) {
        return at + "its last " + std::to_string(trailing) +
               (trailing == 1 ? " byte begins" : " bytes begin") + " no chunk";
    }
    if (!objectList) return at + "a whole model ends with an OBJECT_LIST chunk, and none came";
    return {};
}

}  // namespace

void readModel(std::string_view input, ReadEvents& events) {
    if (!gmf::isBinaryModel(input)) {
        std::string line = "This is not a valid binary GMF file!";
        if (gmf::isTextModel(input)) {
            line += "\n";
            line += gmf::kTextGivenToDecompiler.substr(0, gmf::kTextGivenToDecompiler.size() - 1);
        }
        throw DecodeError{line, ""};
    }
    Reader r{BinReader(input), events, 0, {}};
    r.in.readBinBytes(3, "the magic");
    events.magic();
    events.version(r.in.readInt32("the version"));
    TopChunk last;
    bool objectList = false;
    int sizesRight = 0, sizesWrong = 0;  // of the top-level chunks read before the last
    auto walkEnds = [&](std::size_t trailing) {
        const bool sizesHeld = sizesRight > 0 && sizesWrong == 0;
        if (std::string notice = endedEarly(input.size(), trailing, last, sizesHeld, objectList);
            !notice.empty())
            events.endsEarly(notice);
    };
    // The chunk before, read whole: was its size field right?
    auto settle = [&] {
        if (last.kind) ++(last.end == r.in.position() ? sizesRight : sizesWrong);
        last = {};
    };
    // The chunk about to be read, if a whole header of it is there.
    auto topChunk = [&](const gmf::ChunkKind& kind) {
        settle();
        const std::size_t at = r.in.position();
        if (r.in.remaining() < gmf::kChunkHeaderSize) return;
        const auto* size = reinterpret_cast<const unsigned char*>(input.data()) + at + 8;
        last = {&kind, at, at + gmf::kChunkHeaderSize + std::uint64_t{gmf::loadU32(size)}};
    };
    for (;;) {
        if (r.in.atEnd()) return walkEnds(0);
        if (r.in.nextChunkIs(gmf::ChunkType::MODEL_TYPE)) {
            settle();
            r.in.readBinBytes(8, "the MODEL_TYPE chunk header");
            std::int32_t modelType = r.in.readInt32("the model type");
            if (modelType != gmf::kBasicModel)
                throw DecodeError{"Unknown Model Type: " + std::to_string(modelType), ""};
            events.modelType();
        } else if (r.in.nextChunkIs(gmf::ChunkType::SCENE)) {
            topChunk(gmf::ChunkType::SCENE);
            events.scene(readScene(r, 0));
        } else if (r.in.nextChunkIs(gmf::ChunkType::MATERIAL_LIST)) {
            topChunk(gmf::ChunkType::MATERIAL_LIST);
            events.materialList(readMaterialList(r, 0));
            events.ends(gmf::ChunkType::MATERIAL_LIST);
        } else if (r.in.nextChunkIs(gmf::ChunkType::OBJECT_LIST)) {
            topChunk(gmf::ChunkType::OBJECT_LIST);
            objectList = true;
            readObjectList(r);
        } else {
            // Up to eight trailing bytes are ignored, as at the end of every well-formed file.
            std::string_view peeked = r.in.peekChunkHeader();
            if (r.in.remaining() <= 8) return walkEnds(r.in.remaining());
            std::string header = hexBytes(peeked);
            std::string reason =
                "Unknown Object Type at byte " + std::to_string(r.in.position()) + " (chunk header " + header;
            reason.back() = ')';
            throw DecodeError{"Object type unknown!\n" + header, "Error! Unknown Object Type!\n", reason};
        }
    }
}

Model readModel(std::string_view input, std::string* endsEarly) {
    // The model's parts gathered as they come; the top-level material lists' materials in one.
    struct Gather : ReadEvents {
        Model m;
        int materialLists = 0, objectLists = 0;
        void version(std::int32_t v) override { m.version = v; }
        void scene(Scene&& s) override { m.scenes.push_back(s); }
        void materialList(MaterialList&& list) override {
            m.materialCount = ++materialLists == 1 ? std::optional<std::int32_t>(list.count) : std::nullopt;
            for (Material& mat : list.materials) m.materials.push_back(std::move(mat));
        }
        void objectListBegins(std::int32_t count) override {
            m.objectCount = ++objectLists == 1 ? std::optional<std::int32_t>(count) : std::nullopt;
        }
        void object(Object&& o) override { m.objects.push_back(std::move(o)); }
        void endsEarly(std::string_view notice) override { cut = notice; }
        std::string cut;
    } gather;
    readModel(input, gather);
    if (endsEarly) *endsEarly = std::move(gather.cut);
    return std::move(gather.m);
}

}  // namespace model
