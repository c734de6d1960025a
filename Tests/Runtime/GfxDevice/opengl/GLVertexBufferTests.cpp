// The OpenGL device's vertex buffers: call sequences on the recording entry
// table, and real draws of buffer-object, client-memory and dynamic geometry
// on Mesa's llvmpipe.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Support/ColoredVertexBuffer.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/GLRecordingTable.h"

namespace
{
using glrecord::Call;
using Calls = std::vector<std::string>;

// A buffer offset as the pointer argument OpenGL takes it in.
const void* At(uintptr_t offset)
{
  // With a buffer object bound, GL reads its pointer arguments as byte offsets into that buffer.
  // At(0) also stands for the null data pointer in the expected glBufferDataARB calls.
  return reinterpret_cast<const void*>(offset);
}

// Scripted buffer functions: names come from a stack (so a deleted name is
// handed out again), maps return one static block or fail, sub-data keeps
// its bytes.
struct ScriptedBuffers
{
  // Used from the back, so the name deleted last is the first to be reused.
  static inline std::vector<GLuint> freeNames;
  // Starts at 1 because GL keeps name 0 for no buffer.
  static inline GLuint nextName = 1;
  static inline bool failMap = false;
  // Shared by every map, so an index upload overwrites the vertices mapped before it. It must hold
  // the largest upload made here, the 100000 two-byte indices, which take 200000 of its 262144
  // bytes.
  static inline uint8_t mapped[256 * 1024];
  // Holds the last sub-data upload only, starting at the first byte sent and not at the start of
  // the buffer.
  static inline std::vector<uint8_t> subData;

  static void Reset()
  {
    freeNames.clear();
    nextName = 1;
    failMap = false;
    // A fill other than zero makes bytes that no upload wrote stand out.
    std::memset(mapped, 0xEE, sizeof(mapped));
    subData.clear();
  }
  static void Gen(GLsizei n, GLuint* names)
  {
    for (GLsizei i = 0; i < n; ++i)
    {
      if (freeNames.empty())
        names[i] = nextName++;
      else
      {
        names[i] = freeNames.back();
        freeNames.pop_back();
      }
      // One call is recorded for each name, with the name itself in place of its address, so that
      // expected sequences can spell it out.
      glrecord::gCalls.push_back(Call("glGenBuffersARB", 1, names[i]));
    }
  }
  static void Delete(GLsizei n, const GLuint* names)
  {
    for (GLsizei i = 0; i < n; ++i)
    {
      // The name becomes available again at once. This is what lets a test give a new buffer the
      // name of a deleted one.
      freeNames.push_back(names[i]);
      glrecord::gCalls.push_back(Call("glDeleteBuffersARB", 1, names[i]));
    }
  }
  static void* Map(GLenum target, GLenum access)
  {
    // Recorded before the outcome is decided, so a failing map shows up in the calls too.
    glrecord::gCalls.push_back(Call("glMapBufferARB", target, access));
    return failMap ? nullptr : mapped;
  }
  static GLboolean Unmap(GLenum target)
  {
    glrecord::gCalls.push_back(Call("glUnmapBufferARB", target));
    // GL_TRUE tells the device that the mapped contents survived.
    return GL_TRUE;
  }
  static void SubData(GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void* data)
  {
    glrecord::gCalls.push_back(Call("glBufferSubDataARB", target, offset, size));
    // The offset is recorded in the call but not applied here: vertices sent to offset 32 begin at
    // subData[0].
    subData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
};

// Runs the device on the recording table with the buffer entries replaced by ScriptedBuffers.
// Those entries are static and share static state, so SetUp resets it for each test.
class GLVertexBuffers : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Recording = std::make_unique<glrecord::ScopedRecordingTable>();
    ScriptedBuffers::Reset();
    // These have to follow the recording table, which would otherwise put its own entries over
    // them.
    gGLExt.glGenBuffersARB = &ScriptedBuffers::Gen;
    gGLExt.glDeleteBuffersARB = &ScriptedBuffers::Delete;
    gGLExt.glMapBufferARB = &ScriptedBuffers::Map;
    gGLExt.glUnmapBufferARB = &ScriptedBuffers::Unmap;
    gGLExt.glBufferSubDataARB = &ScriptedBuffers::SubData;
    // Two texture coordinate sets keep the expected client-array calls short: only units 0 and 1
    // appear in them.
    GetGraphicsCaps().maxTexCoords = 2;
    GetGraphicsCaps().gl.hasVBO = true;
    // Generic attributes are left out until a test turns vertex programs on.
    GetGraphicsCaps().hasVertexPrograms = false;
    m_Device = new GfxDeviceGL();
    m_Device->InvalidateState();
    glrecord::Take();
  }
  void TearDown() override
  {
    // The device goes before the table, so buffers it still deletes are recorded and not sent to
    // missing entries.
    delete m_Device;
    m_Recording.reset();
  }

  GfxDeviceGL* m_Device = nullptr;

private:
  std::unique_ptr<glrecord::ScopedRecordingTable> m_Recording;
};

// Two vertices of position and colour.
struct PositionColorQuad
{
  float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
  uint8_t colors[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  // The result points into this object, so the quad has to live until UpdateVertexData has
  // returned. Stored together, a vertex takes 12 + 4 = 16 bytes.
  VertexBufferData Data()
  {
    VertexBufferData data;
    data.channel[kShaderChannelVertex] = positions;
    data.channel[kShaderChannelColor] = colors;
    data.vertexCount = 2;
    return data;
  }
};

// Keeps the calls that start with one of the prefixes, in their recorded order. A short prefix
// takes in a family of calls: "glDraw" matches glDrawElements and every other draw.
Calls Matching(const Calls& calls, const std::vector<std::string>& prefixes)
{
  Calls kept;
  for (const std::string& call : calls)
    for (const std::string& prefix : prefixes)
      if (call.compare(0, prefix.size(), prefix) == 0)
      {
        kept.push_back(call);
        // Without this a call matching two prefixes would be listed twice.
        break;
      }
  return kept;
}

// The caller owns the result and hands it back through DeleteVBO. Some callers pass a temporary
// index vector, so the buffer has to take its copy before UpdateIndexData returns.
VBO* MakeBuffer(GfxDevice& device, PositionColorQuad& quad, const std::vector<uint16_t>& indices)
{
  VBO* vbo = device.CreateVBO();
  vbo->UpdateVertexData(quad.Data());
  IndexBufferData indexData;
  indexData.indices = indices.data();
  indexData.count = int32_t(indices.size());
  vbo->UpdateIndexData(indexData);
  return vbo;
}

TEST_F(GLVertexBuffers, CallSequences)
{
  struct Case
  {
    const char* name;
    // Runs the scenario and returns the calls worth comparing, usually after a Take that drops its
    // preparation.
    std::function<Calls(GfxDeviceGL&)> run;
    Calls expected;
  };
  const std::vector<uint16_t> triangle = {0, 1, 0};
  // A strip of n indices has n - 2 triangles. The first draw's 63000 indices give 62998, and the
  // second starts at index 62998 to repeat the last edge, leaving 37002 indices and 37000
  // triangles, 99998 in all. Starting at an even index also keeps the winding, which alternates
  // along a strip. The static case allocates 32 + 2 * 16 = 64 bytes for vertices and 6 for
  // indices, with no data pointer, and the contents follow through a map.
  const Case cases[] = {
    {"a strip of 100000 indices is two draws, the second starting two indices back",
     [](GfxDeviceGL& device) {
       PositionColorQuad quad;
       VBO* vbo = MakeBuffer(device, quad, std::vector<uint16_t>(100000, 0));
       // Drops the uploads, so only the draws are left to match.
       glrecord::Take();
       vbo->DrawVBO(PositionAndColor(), 0, 100000, 1, 99998, 0, 2, 0, 0);
       device.DeleteVBO(vbo);
       return Matching(glrecord::Take(), {"glDrawElements"});
     },
     {Call("glDrawElements", GL_TRIANGLE_STRIP, 63000, GL_UNSIGNED_SHORT, At(0)),
      Call("glDrawElements", GL_TRIANGLE_STRIP, 37002, GL_UNSIGNED_SHORT, At(62998 * 2))}},
    {"a static buffer's first upload is static, its second dynamic",
     [&triangle](GfxDeviceGL& device) {
       PositionColorQuad quad;
       VBO* vbo = MakeBuffer(device, quad, triangle);
       // The same data again: what changes the usage hint to dynamic is the repeated upload, not
       // new contents or sizes.
       vbo->UpdateVertexData(quad.Data());
       vbo->UpdateIndexData(IndexBufferData{triangle.data(), 3, 2});
       device.DeleteVBO(vbo);
       return Matching(glrecord::Take(), {"glBufferDataARB"});
     },
     {Call("glBufferDataARB", GL_ARRAY_BUFFER_ARB, 32 + 2 * 16, At(0), GL_STATIC_DRAW_ARB),
      Call("glBufferDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 6, At(0), GL_STATIC_DRAW_ARB),
      Call("glBufferDataARB", GL_ARRAY_BUFFER_ARB, 32 + 2 * 16, At(0), GL_DYNAMIC_DRAW_ARB),
      Call("glBufferDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 6, At(0), GL_DYNAMIC_DRAW_ARB)}},
    {"a buffer whose first channel is colour points the colour array at byte 32",
     [&triangle](GfxDeviceGL& device) {
       uint8_t colors[2][4] = {};
       VertexBufferData data;
       data.channel[kShaderChannelColor] = colors;
       data.vertexCount = 2;
       VBO* vbo = device.CreateVBO();
       vbo->UpdateVertexData(data);
       vbo->UpdateIndexData(IndexBufferData{triangle.data(), 3, 2});
       glrecord::Take();
       // With colour alone the stride is 4. A position read from offset 0 then covers bytes 0 to
       // 11 for the first vertex and 4 to 15 for the second, which stays within the leading 32
       // bytes.
       vbo->DrawVBO(PositionAndColor(), 0, 3, 0, 1, 0, 2, 0, 0);
       device.DeleteVBO(vbo);
       return Matching(glrecord::Take(), {"glColorPointer", "glVertexPointer"});
     },
     // The absent position reads the bytes in front of the vertices.
     {Call("glVertexPointer", 3, GL_FLOAT, 4, At(0)), Call("glColorPointer", 4, GL_UNSIGNED_BYTE, 4, At(32))}},
    {"a kind-0 chunk released with vertices and no indices draws nothing",
     [](GfxDeviceGL& device) {
       DynamicVBO& dynamic = device.GetDynamicVBO();
       void* vertices = nullptr;
       void* indices = nullptr;
       EXPECT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertices,
                                    &indices));
       // Six indices were requested but none are kept, so an indexed draw has nothing to work
       // from.
       dynamic.ReleaseChunk(4, 0);
       dynamic.DrawChunk(PositionAndColor(), 2);
       // Unfiltered on purpose: neither filling the chunk nor the skipped draw may send a single
       // call, state changes included.
       return glrecord::Take();
     },
     {}},
    {"a second draw with the same layout enables, disables and binds nothing",
     [&triangle](GfxDeviceGL& device) {
       PositionColorQuad quad;
       VBO* vbo = MakeBuffer(device, quad, triangle);
       vbo->DrawVBO(PositionAndColor(), 0, 3, 0, 1, 0, 2, 0, 0);
       const Calls first = glrecord::Take();
       // Guards the comparison below, which would pass for the wrong reason if the first draw had
       // sent no state either.
       EXPECT_FALSE(Matching(first, {"glEnableClientState", "glBindBufferARB"}).empty());
       vbo->DrawVBO(PositionAndColor(), 0, 3, 0, 1, 0, 2, 0, 0);
       // Pointer calls are not among the prefixes, so the test does not say whether they are sent
       // again. The take comes before DeleteVBO, which keeps the deletion's calls out.
       const Calls second = Matching(glrecord::Take(), {"glEnable", "glDisable", "glBind", "glClientActive"});
       device.DeleteVBO(vbo);
       return second;
     },
     {}},
    {"a failed map uploads through sub-data, and mapping the stream reports it",
     [&triangle](GfxDeviceGL& device) {
       // Affects both uploads in MakeBuffer. The vertices then go to offset 32 and the indices to
       // offset 0; the 32 leading bytes are never sent.
       ScriptedBuffers::failMap = true;
       PositionColorQuad quad;
       VBO* vbo = MakeBuffer(device, quad, triangle);
       VertexBufferData stream;
       // With no memory to hand out, the call has to return false and the buffer must not count as
       // mapped, or a later unmap would have nothing to end.
       EXPECT_FALSE(vbo->MapVertexStream(stream, 0));
       EXPECT_FALSE(vbo->IsVertexStreamMapped());
       device.DeleteVBO(vbo);
       return Matching(glrecord::Take(), {"glBufferSubDataARB"});
     },
     {Call("glBufferSubDataARB", GL_ARRAY_BUFFER_ARB, 32, 2 * 16),
      Call("glBufferSubDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 6)}},
    {"a buffer that gets a deleted buffer's name binds it again",
     [](GfxDeviceGL& device) {
       PositionColorQuad quad;
       VBO* first = device.CreateVBO();
       first->UpdateVertexData(quad.Data());
       // Name 1 returns to the stack, and the second buffer is given it again. If the device still
       // took name 1 for bound, it would skip the bind and the upload would reach no buffer, since
       // GL unbinds a buffer when it is deleted.
       device.DeleteVBO(first);
       glrecord::Take();
       VBO* second = device.CreateVBO();
       second->UpdateVertexData(quad.Data());
       device.DeleteVBO(second);
       return Matching(glrecord::Take(), {"glGenBuffersARB", "glBindBufferARB"});
     },
     {Call("glGenBuffersARB", 1, 1), Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 1)}},
  };
  for (const Case& c : cases)
  {
    // Names start at 1 again and failMap is off, so a case does not depend on those run before it.
    ScriptedBuffers::Reset();
    // Makes the device forget the bindings and arrays the previous case left; the Take after it
    // drops any calls this sends.
    m_Device->InvalidateState();
    glrecord::Take();
    EXPECT_EQ(c.expected, c.run(*m_Device)) << c.name;
  }
}

// The stored layout: 32 bytes ahead, then per vertex position (12 bytes)
// and colour (4), the same through a map and through sub-data.
TEST_F(GLVertexBuffers, VerticesAreStoredInterleavedBehindThirtyTwoBytes)
{
  PositionColorQuad quad;
  // Stands in for the leading 32 bytes. Their contents are left open, and the comparison skips
  // them.
  std::vector<uint8_t> expected(32);
  const float positions[6] = {1, 2, 3, 4, 5, 6};
  for (int32_t vertex = 0; vertex < 2; ++vertex)
  {
    const uint8_t* position = reinterpret_cast<const uint8_t*>(positions + 3 * vertex);
    expected.insert(expected.end(), position, position + 12);
    expected.insert(expected.end(), quad.colors[vertex], quad.colors[vertex] + 4);
  }
  // Both ways into the buffer have to give the same bytes, so the second pass makes the map fail
  // and reads what sub-data received.
  for (bool failMap : {false, true})
  {
    ScriptedBuffers::Reset();
    ScriptedBuffers::failMap = failMap;
    VBO* vbo = m_Device->CreateVBO();
    vbo->UpdateVertexData(quad.Data());
    const std::vector<uint8_t> stored =
      failMap ? ScriptedBuffers::subData : std::vector<uint8_t>(ScriptedBuffers::mapped, ScriptedBuffers::mapped + 64);
    // The mapped block starts at the buffer's first byte, so its vertices are bytes 32 to 63. The
    // sub-data copy starts at the vertices, so there they are bytes 0 to 31.
    EXPECT_EQ(std::vector<uint8_t>(expected.begin() + 32, expected.end()),
              std::vector<uint8_t>(stored.begin() + (failMap ? 0 : 32), stored.begin() + (failMap ? 32 : 64)))
      << "failMap " << failMap;
    m_Device->DeleteVBO(vbo);
  }
}

// Every array state is sent once after an invalidate; component 4 only
// warns; generic attributes need vertex programs.
TEST_F(GLVertexBuffers, ClientArraysSendOnlyChangesAndGenericAttributesNeedVertexPrograms)
{
  // Only its address matters. Nothing is drawn, so the arrays pointing at it are never read.
  const int dummy = 0;
  SetGLVertexComponent(kGLComponentPosition, kShaderChannelVertex, &dummy, 12);
  SetGLVertexComponent(kGLComponentTexCoord0 + 1, kShaderChannelTexCoord1, &dummy, 12);
  // Vertex programs are off, so this one leaves no bit in the mask and no call in the record.
  SetGLVertexComponent(kGLComponentAttrib0 + 2, kShaderChannelTangent, &dummy, 12);
  testing::internal::CaptureStdout();
  SetGLVertexComponent(kGLComponentUnspecifiedTexCoord, kShaderChannelTexCoord0, &dummy, 12);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Warning: unspecified texcoord bound\n"));
  EXPECT_EQ((1u << kGLComponentPosition) | (1u << (kGLComponentTexCoord0 + 1)), GetGLVertexComponentMask());
  ApplyGLClientArrays();
  const void* address = &dummy;
  // Pointers come first, then the arrays to turn off, then those to turn on. Texture coordinate
  // arrays belong to the active client unit, which is why unit changes appear between them: to
  // unit 1 for its pointer, to 0 to disable, and back to 1 to enable.
  EXPECT_EQ((Calls{Call("glVertexPointer", 3, GL_FLOAT, 12, address), Call("glClientActiveTextureARB", GL_TEXTURE1_ARB),
                   Call("glTexCoordPointer", 2, GL_FLOAT, 12, address), Call("glDisableClientState", GL_COLOR_ARRAY),
                   Call("glDisableClientState", GL_NORMAL_ARRAY), Call("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                   Call("glDisableClientState", GL_TEXTURE_COORD_ARRAY), Call("glEnableClientState", GL_VERTEX_ARRAY),
                   Call("glClientActiveTextureARB", GL_TEXTURE1_ARB),
                   Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}),
            glrecord::Take());

  GetGraphicsCaps().hasVertexPrograms = true;
  // Four attributes bound the loop seen below: 0, 1 and 3 are disabled and 2 is enabled.
  GetGraphicsCaps().gl.maxVertexAttribs = 4;
  // Only this component is set since the last apply, so the position and texture coordinate arrays
  // enabled before are switched off again. Unit 1 is still the active one, so its disable needs no
  // unit change.
  SetGLVertexComponent(kGLComponentAttrib0 + 2, kShaderChannelTangent, &dummy, 16);
  ApplyGLClientArrays();
  EXPECT_EQ((Calls{Call("glVertexAttribPointerARB", 2, 4, GL_FLOAT, GL_TRUE, 16, address),
                   Call("glDisableClientState", GL_VERTEX_ARRAY), Call("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                   Call("glDisableVertexAttribArrayARB", 0), Call("glDisableVertexAttribArrayARB", 1),
                   Call("glDisableVertexAttribArrayARB", 3), Call("glEnableVertexAttribArrayARB", 2)}),
            glrecord::Take());
}

TEST_F(GLVertexBuffers, FrameStatisticsCountUploadBytesDrawsTrianglesAndVertices)
{
  m_Device->BeginFrameStats();
  PositionColorQuad quad;
  const std::vector<uint16_t> triangle = {0, 1, 0};
  // Adds one vertex upload of 32 + 2 * 16 = 64 bytes and one index upload of 3 * 2 = 6.
  VBO* vbo = MakeBuffer(*m_Device, quad, triangle);
  vbo->DrawVBO(PositionAndColor(), 0, 3, 0, 1, 0, 2, 0, 0);
  DynamicVBO& dynamic = m_Device->GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  // Four vertices as quads are one quad, counted as two triangles. With the mesh's single triangle
  // that gives 3 triangles, and 2 + 4 = 6 vertices over two draws. The chunk adds nothing to the
  // buffer upload counts.
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
  dynamic.ReleaseChunk(4, 0);
  dynamic.DrawChunk(PositionAndColor(), 2);
  const GfxDeviceStats& stats = m_Device->GetFrameStats();
  EXPECT_EQ(1, stats.GetUploadStats().vboUploads);
  EXPECT_EQ(32 + 2 * 16, stats.GetUploadStats().vboUploadBytes);
  EXPECT_EQ(1, stats.GetUploadStats().ibUploads);
  EXPECT_EQ(6, stats.GetUploadStats().ibUploadBytes);
  EXPECT_EQ(2, stats.GetDrawStats().calls);
  EXPECT_EQ(3, stats.GetDrawStats().tris);
  EXPECT_EQ(6, stats.GetDrawStats().verts);
  m_Device->EndFrameStats();
  m_Device->DeleteVBO(vbo);
}

// Index ranges come from mesh data; chunk sizes from callers.
TEST_F(GLVertexBuffers, OutOfRangeDrawsAndChunksAreRefused)
{
  PositionColorQuad quad;
  const std::vector<uint16_t> triangle = {0, 1, 0};
  // The range check has to hold for both kinds of storage, so each gets the same four draws.
  for (bool bufferObjects : {true, false})
  {
    GetGraphicsCaps().gl.hasVBO = bufferObjects;
    VBO* vbo = MakeBuffer(*m_Device, quad, triangle);
    glrecord::Take();
    // The second argument is a byte offset. The buffer has 6 bytes of indices, and three indices
    // from byte 2 would end at byte 8.
    vbo->DrawVBO(PositionAndColor(), 2, 3, 0, 1, 0, 2, 0, 0);
    // In 32 bits the doubled count wraps to 2, and added to the offset it wraps to 0, so a check
    // done in 32 bits would let this through.
    vbo->DrawVBO(PositionAndColor(), 0xFFFFFFFEu, 0x80000001u, 0, 1, 0, 2, 0, 0);
    vbo->DrawVBO(PositionAndColor(), 1, 2, 0, 1, 0, 2, 0, 0);  // inside, but across two indices
    EXPECT_EQ(Calls{}, Matching(glrecord::Take(), {"glDraw"})) << "buffer objects " << bufferObjects;
    // Two indices from byte 2 end exactly at byte 6, so the largest range that fits is still
    // drawn.
    vbo->DrawVBO(PositionAndColor(), 2, 2, 0, 1, 0, 2, 0, 0);
    EXPECT_EQ(1u, Matching(glrecord::Take(), {"glDraw"}).size());
    m_Device->DeleteVBO(vbo);
  }
  // Client memory: an index past the two vertices would read past the copy.
  VBO* client = MakeBuffer(*m_Device, quad, {0, 1, 2});
  // The loop's last pass left buffer objects off, so this buffer lives in client memory.
  glrecord::Take();
  // Both streams are captured only to keep the refusal's output away from the test log; its text
  // is not compared.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  client->DrawVBO(PositionAndColor(), 0, 3, 0, 1, 0, 2, 0, 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Calls{}, Matching(glrecord::Take(), {"glDraw"}));
  m_Device->DeleteVBO(client);
  // The chunk checks that follow run with buffer objects on again.
  GetGraphicsCaps().gl.hasVBO = true;
  DynamicVBO& dynamic = m_Device->GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  // 2^32 - 1 vertices of 60 bytes: far more than any machine here hands out.
  testing::internal::CaptureStdout();
  // The true size is about 257.7 billion bytes. Worked out in 32 bits it would wrap to 4294967236,
  // a much smaller block than the caller would go on to fill.
  EXPECT_FALSE(dynamic.GetChunk(0x3F, 0xFFFFFFFFu, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, vertices);
  // A refused request must leave the buffer usable, so an ordinary chunk has to succeed right
  // after it.
  ASSERT_TRUE(dynamic.GetChunk(1u << kShaderChannelVertex, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // One vertex more than the chunk was given. The release is refused, and the draw after it must
  // not fall back on the four vertices that were reserved.
  dynamic.ReleaseChunk(5, 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  glrecord::Take();
  dynamic.DrawChunk(PositionAndColor(), 2);
  EXPECT_EQ(Calls{}, glrecord::Take());
}

// --- On llvmpipe ---------------------------------------------------------

constexpr int32_t kSize = GLDrawFixture::kFrameSize;
// The clear colour 0.25, 0.5, 0.75 in bytes: 63.75, 127.5 and 191.25, rounded.
const int32_t kClearRgb[3] = {64, 128, 191};

// Pixels wrong for a square of colour over [-0.5, 0.5] (pixels 16-47) on the
// clear colour; the square's edge pixels may go either way.
int32_t WrongPixels(GfxDevice& device, const uint8_t color[3])
{
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  // A failed capture gives -1, so a caller expecting 0 wrong pixels fails and does not mistake it
  // for a match.
  if (!device.CaptureScreenshot(0, 0, kSize, kSize, pixels.data()))
    return -1;
  int32_t wrong = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x)
    {
      // Skips these rows and columns across the whole frame, not just along the square's outline.
      // The square is centred, so it makes no difference whether the capture starts at the top or
      // the bottom row.
      const bool edge = x == 15 || x == 16 || x == 47 || x == 48 || y == 15 || y == 16 || y == 47 || y == 48;
      if (edge)
        continue;
      const bool inside = x > 16 && x < 47 && y > 16 && y < 47;
      const uint8_t* p = &pixels[(y * kSize + x) * 4];
      // Alpha is not compared, and a difference of 1 is allowed for rounding.
      for (int32_t c = 0; c < 3; ++c)
        if (std::abs(p[c] - (inside ? color[c] : kClearRgb[c])) > 1)
        {
          ++wrong;
          // Counts a pixel once, however many of its channels differ.
          break;
        }
    }
  return wrong;
}

// Writes exactly four vertices, so the caller's array needs room for them. All lie at depth 0 with
// full alpha.
void FillSquare(ColoredVertex* vertices, const uint8_t color[3])
{
  // Lower left, lower right, upper left, upper right: a strip's order.
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
  for (int32_t i = 0; i < 4; ++i)
    vertices[i] = ColoredVertex{{corners[i][0], corners[i][1], 0}, {color[0], color[1], color[2], 255}};
}

using GLVertexBuffersOnLlvmpipe = GLDrawFixture;

TEST_F(GLVertexBuffersOnLlvmpipe, QuadsOfEveryBufferKindCoverTheirPixels)
{
  GfxDevice* device = m_Device;
  // The loop below switches buffer objects on by hand, which only works if the driver really has
  // them.
  ASSERT_TRUE(GetGraphicsCaps().gl.hasVBO);
  const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const ChannelAssigns channels = PositionAndColor();
  // Two triangles sharing the edge between vertices 1 and 2, both counterclockwise for the corner
  // order of FillSquare.
  const std::vector<uint16_t> quadIndices = {0, 1, 2, 2, 1, 3};

  // The mesh buffers: client memory first (no buffer is bound yet), then
  // buffer objects.
  for (bool bufferObjects : {false, true})
  {
    GetGraphicsCaps().gl.hasVBO = bufferObjects;
    ColoredVertex square[4];
    // Magenta in the first pass and red in the second, so a picture left over from the first
    // cannot pass for the second.
    const uint8_t color[3] = {255, 0, bufferObjects ? uint8_t(0) : uint8_t(255)};
    FillSquare(square, color);
    VBO* vbo = MakeColoredVBO(*device, square, 4, quadIndices.data(), 6);
    std::memset(square, 0, sizeof(square));  // the buffer keeps its own copy
    device->Clear(7, clear, 1.0f, 0);
    vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, 0);
    // GL errors stay pending until they are read, so this covers the upload as well as the draw.
    EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
    EXPECT_EQ(0, WrongPixels(*device, color)) << "buffer objects " << bufferObjects;
    device->DeleteVBO(vbo);
  }

  // One chunk of each kind.
  DynamicVBO& dynamic = device->GetDynamicVBO();
  const uint16_t stripIndices[4] = {0, 1, 2, 3};
  const int32_t kinds[4] = {DynamicVBO::kDrawIndexedTriangles, DynamicVBO::kDrawTriangleStrip,
                            DynamicVBO::kDrawQuads, DynamicVBO::kDrawIndexedTriangleStrip};
  for (int32_t kind : kinds)
  {
    // The green value changes with the kind, so one kind's square cannot be taken for another's.
    const uint8_t color[3] = {0, uint8_t(60 * kind + 40), 0};
    // Kind 0 draws two separate triangles from 6 indices and kind 3 a strip from 4; the other two
    // take their vertices in order and need none.
    const uint32_t indexCount = kind == 0 ? 6 : kind == 3 ? 4 : 0;
    void* vertices = nullptr;
    void* indices = nullptr;
    // The channels asked for must match ColoredVertex, position and then colour, because whole
    // structures are copied into the chunk below.
    ASSERT_TRUE(dynamic.GetChunk((1u << kShaderChannelVertex) | (1u << kShaderChannelColor), 4, indexCount, kind,
                                 &vertices, &indices));
    ColoredVertex square[4];
    FillSquare(square, color);
    if (kind == DynamicVBO::kDrawQuads)
      std::swap(square[2], square[3]);  // quads go round the edge
    // The chunk's memory is filled between GetChunk and ReleaseChunk, and the draw comes only
    // after the release has stated how much of it is used.
    std::memcpy(vertices, square, sizeof(square));
    if (indexCount != 0)
      std::memcpy(indices, kind == 0 ? quadIndices.data() : stripIndices, indexCount * sizeof(uint16_t));
    dynamic.ReleaseChunk(4, indexCount);
    device->Clear(7, clear, 1.0f, 0);
    // Each kind makes two triangles of the four corners, so the count is the same for all of them.
    dynamic.DrawChunk(channels, 2);
    EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
    EXPECT_EQ(0, WrongPixels(*device, color)) << "kind " << kind;
  }
}
}
