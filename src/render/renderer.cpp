/*
 * Opens an SDL window or off-screen surface with an OpenGL 3.3 core context, and draws whole
 * frames into it. Renderer::Draw is the path through most of the code: the optional shadow map,
 * the world grouped by shader variant, the sky, then pages, labels and HUD through ImGui draw
 * lists. The HUD is laid out before anything is painted over the world, because the floating
 * labels have to keep clear of its boxes. A frame counter shared by the passes decides when
 * uniforms are reloaded and cached meshes dropped. Text faults and drawn boxes are gathered along
 * the way, and the fault queries read those of the last Draw.
 */
#include "render/renderer.h"

// Has to stand before the OpenGL headers: without it glext.h declares just the pointer types of
// functions such as glCreateShader, and the direct calls below would not compile.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/physics.h"

namespace render {

// ================================================================ surface

namespace {
// Zero does not mean that SDL's video is off: the subsystem stays up after the last surface
// closes. The count tells StartVideo whether it may be torn down to change drivers.
int g_videoUsers = 0;  // surfaces open
// The kind of driver the running subsystem was started for; it has a meaning only while the video
// subsystem is up.
bool g_offscreenDriver = false;

// SDL's video subsystem starts with the first surface and is switched to the other driver when
// a surface of the other kind opens later. It is not shut down when the last surface closes:
// Mesa's drivers are loaded once per process, and unloading them between surfaces buys nothing.
bool StartVideo(Surface::Kind kind, std::string* why) {
    const bool offscreen = kind == Surface::Kind::Offscreen;
    const bool running = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    // The driver can change only while no surface is open, since quitting the subsystem would pull
    // it from under a live window. After an off-screen surface has closed, for example, opening a
    // window finds no users and a differing kind, so the subsystem is stopped here and started
    // again below with the other hint.
    if (running && g_videoUsers == 0 && offscreen != g_offscreenDriver) {
        // Gives back the library reference taken when the subsystem was started, while the video
        // driver that holds it still exists.
        SDL_GL_UnloadLibrary();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        // Set before the subsystem starts. Pictures never need a display, whatever the
        // environment names; a window uses whatever the desktop (or SDL_VIDEODRIVER) has.
        if (offscreen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        else SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        // The failures from here on return before the count is raised, so a caller must not call
        // StopVideo after a false result.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (why) *why = std::string("no video driver: ") + SDL_GetError();
            return false;
        }
        g_offscreenDriver = offscreen;
        // Held for the subsystem's life, so that closing a window does not unload the driver.
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            if (why) *why = std::string("no OpenGL library: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
    } else if (offscreen != g_offscreenDriver) {
        if (why) *why = "another kind of surface is open";
        return false;
    }
    // Each true result raises the count by one and has to be matched by one StopVideo: from a
    // failing branch of Surface::Open, or from the surface's destructor.
    ++g_videoUsers;
    return true;
}

// Lowers the count and leaves the subsystem running, so that the next surface of the same kind
// starts at once.
void StopVideo() { --g_videoUsers; }
}  // namespace

// Works in the order SDL needs: driver, context attributes, window, context. On failure it returns
// null with the reason in `why` (when given), and any failure after StartVideo has succeeded gives
// its count back. On success the new context is current on the calling thread, which the
// Renderer's constructor relies on.
std::unique_ptr<Surface> Surface::Open(Kind kind, int width, int height, const std::string& title, std::string* why) {
    // A window needs a desktop. Without one SDL would fall back to its off-screen driver and the
    // game would run where nobody sees it.
    const char* named = std::getenv("SDL_VIDEODRIVER");
    // An empty SDL_VIDEODRIVER counts as not set. Naming a driver skips both display checks, so
    // SDL_VIDEODRIVER=offscreen runs even a window surface without a desktop, because it was asked
    // for.
    const bool askedFor = named && *named;
    if (kind == Kind::Window && !askedFor && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set); --shots DIR draws pictures without one";
        return nullptr;
    }
    if (!StartVideo(kind, why)) return nullptr;
    // This can be checked only after StartVideo, as SDL settles on a driver while it starts. The
    // name stays readable after StopVideo, which does not shut the subsystem down.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        kind == Kind::Window && !askedFor && driver &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        if (why) *why = std::string("no display: SDL found none and chose its ") + driver + " driver";
        StopVideo();
        return nullptr;
    }
    std::unique_ptr<Surface> s(new Surface);
    s->kind_ = kind;
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both; set later they would not change the surface.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (kind == Kind::Window) flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
    s->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    // With `window_` null the destructor of `s` does nothing, so the count has to be given back
    // here.
    if (!s->window_) {
        if (why) *why = std::string("no window: ") + SDL_GetError();
        StopVideo();
        return nullptr;
    }
    s->context_ = SDL_GL_CreateContext(s->window_);
    if (!s->context_) {
        if (why) *why = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(s->window_);
        // `s` is destroyed on return. Were `window_` still set, the destructor would destroy the
        // window a second time and lower the count twice.
        s->window_ = nullptr;
        StopVideo();
        return nullptr;
    }
    SDL_GL_MakeCurrent(s->window_, s->context_);
    // Frames are paced by the game's own clock, not by the display.
    SDL_GL_SetSwapInterval(0);
    return s;
}

// The context goes before the window it was made for. StopVideo hangs on `window_`, not on the
// object, so a surface that Open gave up on, and has already uncounted, is not counted down again.
Surface::~Surface() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) {
        SDL_DestroyWindow(window_);
        StopVideo();
    }
}

// Measured in pixels of the drawable, which on a high-density display can be more than the
// window's size in desktop units. It is asked afresh at each call, so a resized window takes
// effect with the next Draw.
int Surface::width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Surface::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

// Needs a current context; when OpenGL gives no name the result is empty, since a std::string must
// not be built from null.
std::string Surface::rendererName() const {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

void Surface::Present() { SDL_GL_SwapWindow(window_); }
void Surface::Finish() { glFinish(); }

// Returns width x height x 4 bytes, RGBA, top row first, with no padding between rows. It reads
// the back buffer, so it belongs after Draw and before Present: once the buffers are swapped, the
// back buffer's contents are undefined.
std::vector<std::uint8_t> Surface::ReadPixels() const {
    const int w = width(), h = height();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's rows run from the bottom.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> swap(row);
    // Swaps rows in pairs from the outside in, which needs just one spare row. With h = 5, rows 0
    // and 4 and rows 1 and 3 change places, and the middle row stays where it is.
    for (int y = 0; y < h / 2; ++y) {
        std::uint8_t* a = pixels.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = pixels.data() + static_cast<std::size_t>(h - 1 - y) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    return pixels;
}

// Refuses an empty size or a buffer shorter than width x height x 4 bytes, which the encoder would
// read past; a longer buffer is accepted and its tail ignored. False also means that the file
// could not be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

// ================================================================ renderer

namespace {

// The world's shaders are compiled in variants: each surface kind (plain, ground, chequered,
// striped, film) gets a program of its own with only its own work in it, so that a software
// rasteriser shades most pixels with the shortest program. The variant's #define lines come
// after the version line.
const char* kVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform float uStretch;
out vec3 vWorld;
out vec3 vNormal;
#ifdef FILM
out vec3 vLocal;
#endif
#ifdef SHADOWS
uniform mat4 uShadowMatrix;
out vec3 vShadow;
#endif
void main() {
    vec3 p = aPos;
    p.y += sign(p.y) * uStretch;
#ifdef FILM
    vLocal = p;
#endif
    vec4 w = uModel * vec4(p, 1.0);
    vWorld = w.xyz;
    vNormal = uNormalMatrix * aNormal;
#ifdef SHADOWS
    vShadow = (uShadowMatrix * w).xyz;
#endif
    gl_Position = uViewProj * w;
}
)";

// The blocks change `albedo` in turn: CHECKER replaces the item's colour, while STRIPES, GROUND
// and FILM modify it. A shadow dims only the sun's share, down to a quarter, so shaded places keep
// the ambient light. Fog starts 250 m from the eye and stops growing at three quarters: at 700 m
// it is (700 - 250) / 900 = 0.5, from 925 m on it stays 0.75. The alpha passes through untouched
// for the blending in DrawWorld.
const char* kFragmentShader = R"(
in vec3 vWorld;
in vec3 vNormal;
#ifdef FILM
in vec3 vLocal;
uniform vec2 uOffset;
#endif
#ifdef GROUND
uniform sampler2D uGroundTexture;
#endif
#ifdef SHADOWS
in vec3 vShadow;
uniform sampler2DShadow uShadowMap;
#endif
uniform vec4 uColor;
uniform vec3 uAmbient;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uEye;
uniform vec3 uFog;
out vec4 fragColor;
void main() {
    vec3 albedo = uColor.rgb;
#ifdef CHECKER
    // A chequered flag: half-metre squares.
    vec2 cell = floor(vWorld.xz * 2.0);
    albedo = mix(vec3(0.05), vec3(0.95), mod(cell.x + cell.y, 2.0));
#endif
#ifdef STRIPES
    // Warning stripes across a ramp, and a light edge line every few metres.
    float band = step(0.5, fract((vWorld.x + vWorld.z) * 0.25));
    albedo = mix(albedo, mix(albedo, vec3(1.0), 0.45), band);
#endif
#ifdef GROUND
    // The ground's own texture (grass, soil and grit; 2.0 in the texture is the surface's own
    // colour) every eight metres, and ten-metre tiles with a faint seam, so that speed and
    // distance read at a glance.
    albedo *= texture(uGroundTexture, vWorld.xz * 0.125).rgb * 2.0;
    vec2 tile = vWorld.xz * 0.1;
    vec2 f = fract(tile);
    albedo *= mix(0.93, 1.03, mod(floor(tile.x) + floor(tile.y), 2.0));
    albedo = mix(albedo, vec3(0.8), step(0.975, max(f.x, f.y)) * 0.3);
#endif
#ifdef FILM
    // A texture with no pixels here: a striped film that its offset moves.
    vec2 uv = vLocal.xy + vec2(0.5) + uOffset;
    float filmBand = step(0.5, fract(uv.y * 4.0));
    float filmColumn = step(0.5, fract(uv.x * 3.0));
    albedo *= mix(vec3(0.35, 0.45, 0.9), vec3(0.95, 0.85, 0.3), filmBand) * mix(0.8, 1.1, filmColumn);
#endif
    // Authored meshes come with either winding: the side lit is the side the camera sees.
    vec3 toEye = vWorld - uEye;
    vec3 n = normalize(vNormal);
    if (dot(n, toEye) > 0.0) n = -n;
    float diffuse = max(dot(n, -uSunDir), 0.0);
#ifdef SHADOWS
    diffuse *= mix(0.25, 1.0, texture(uShadowMap, vShadow));
#endif
    vec3 lit = albedo * (uAmbient + uSunColor * diffuse * 0.85);
    float fog = clamp((sqrt(dot(toEye, toEye)) - 250.0) / 900.0, 0.0, 0.75);
    fragColor = vec4(mix(lit, uFog, fog), uColor.a);
}
)";

// Depth from the sun, for the shadow map: positions only.
const char* kShadowVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform float uStretch;
void main() {
    vec3 p = aPos;
    p.y += sign(p.y) * uStretch;
    gl_Position = uViewProj * (uModel * vec4(p, 1.0));
}
)";

// The rasteriser writes the depth by itself, and the shadow framebuffer has no colour attachment
// to write to, so there is nothing to do here.
const char* kShadowFragmentShader = R"(#version 330 core
void main() {}
)";

// The sky: a grid over the screen whose corners take the sky's colour in their direction; the
// pixels between only blend the corners' colours (a software rasteriser shades them for free).
const char* kSkyVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aNdc;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec3 uForward;
uniform vec2 uTan;
uniform vec3 uTop;
uniform vec3 uHorizon;
out vec3 vColor;
void main() {
    vec3 dir = normalize(uForward + aNdc.x * uTan.x * uRight + aNdc.y * uTan.y * uUp);
    float up = dir.y;
    vColor = up >= 0.0 ? mix(uHorizon, uTop, pow(clamp(up, 0.0, 1.0), 0.6))
                       : uHorizon * mix(0.9, 0.6, clamp(-up * 4.0, 0.0, 1.0));
    gl_Position = vec4(aNdc, 1.0, 1.0);  // the far plane: behind everything drawn
}
)";

const char* kSkyFragmentShader = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// A failure is logged and the shader's name is returned all the same; Link then fails as well and
// logs its own message, so one bad shader shows up as two lines in the log.
GLuint Compile(GLenum type, const std::string& source) {
    GLuint s = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        SDL_Log("render: shader does not compile: %s", log);
    }
    return s;
}

// The world's variants pass their #define lines joined in front of the source, hence strings
// rather than plain pointers. The caller owns the program and deletes it.
GLuint Link(const std::string& vs, const std::string& fs) {
    GLuint p = glCreateProgram();
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader just marks it: OpenGL keeps it until the program goes, so nobody
    // has to remember the two names.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        SDL_Log("render: shaders do not link: %s", log);
    }
    return p;
}

// 24 x 24 cells of two triangles come to 3456 vertices. More cells follow the sky's gradient more
// closely, as the colour is worked out at the corners alone.
constexpr int kSkyCells = 24;            // the sky's grid, each way
// The eight metres come from the factor 0.125 in the ground part of the fragment shader; 256
// texels over 8 m make one texel about 3 cm wide.
constexpr int kGroundTextureSize = 256;  // texels each way (eight metres)
// Spread over twice kShadowReach, 90 m, one texel covers about 9 cm. DrawShadowMap snaps the map
// to steps of that size.
constexpr int kShadowMapSize = 1024;     // texels each way
constexpr float kShadowReach = 45.0f;    // metres from the map's middle to its edge
// Casters farther than this from the map's middle along the rays fall outside its clip volume and
// throw no shadow. A larger value takes in more of them but spreads the depth values thinner.
constexpr float kShadowDepth = 200.0f;   // metres along the sun's rays, each way

// Six packed floats. Upload's attribute pointers (position at byte 0, normal at byte 12, stride
// 24) and the shaders' locations 0 and 1 depend on this order.
struct Vertex {
    float p[3];
    float n[3];
};

// Holds plain OpenGL names and has no destructor: a copy shares the buffers, and they are freed by
// Release alone, which must be called once per upload and before the struct is dropped. `vao` at 0
// means not uploaded; `count` is in vertices, and the drawing loops skip a mesh with none.
struct GpuMesh {
    GLuint vao = 0, vbo = 0;
    GLsizei count = 0;
    // The frame of the last request through MeshFor, whether or not the mesh was then drawn.
    // Draw's clean-up goes by it; the built-in shapes do not use it.
    std::int64_t lastUsed = 0;
    std::uint64_t signature = 0;  // of the mesh it was made from
    engine::Vector3 centre;       // a sphere round every vertex, for culling
    float radius = 0;
};

// Meshes are keyed by address; a freed mesh's address may come back with other contents after
// a scene load, so the contents are checked too (a few hundred vertices at most).
std::uint64_t Signature(const engine::Mesh& mesh) {
    // An FNV-1a style hash over the raw bytes of vertices and indices, so a mesh edited in place
    // is noticed as well as a new one at an old address. It runs on every MeshFor call, which can
    // be three times a frame for one item (shadow pass, visibility, drawing), and its cost grows
    // with the mesh.
    std::uint64_t h = 1469598103934665603ull ^ mesh.triangles.size();
    auto mix = [&h](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    mix(mesh.vertices.data(), mesh.vertices.size() * sizeof(engine::Vector3));
    mix(mesh.triangles.data(), mesh.triangles.size() * sizeof(int));
    return h;
}

// Takes a plain triangle list, three vertices to a triangle with no index buffer. An empty list
// still yields a vertex array, with a count of 0, so MeshFor does not try to build the same empty
// mesh again on each call.
GpuMesh Upload(const std::vector<Vertex>& vertices) {
    GpuMesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(sizeof(float) * 3));
    // Unbound so that later buffer and attribute calls cannot change this mesh's vertex array by
    // accident.
    glBindVertexArray(0);
    m.count = static_cast<GLsizei>(vertices.size());
    if (!vertices.empty()) {
        engine::Vector3 lo{vertices[0].p[0], vertices[0].p[1], vertices[0].p[2]}, hi = lo;
        for (const Vertex& v : vertices) {
            lo = {std::min(lo.x, v.p[0]), std::min(lo.y, v.p[1]), std::min(lo.z, v.p[2])};
            hi = {std::max(hi.x, v.p[0]), std::max(hi.y, v.p[1]), std::max(hi.z, v.p[2])};
        }
        m.centre = (lo + hi) * 0.5f;
        // Half the diagonal of the bounding box reaches its corners and so encloses every vertex.
        // The unit cube, from -0.5 to 0.5, gets a radius of about 0.87.
        m.radius = (hi - lo).magnitude() * 0.5f;
    }
    return m;
}

// Leaves the struct as new, so MeshFor sees `vao` at 0 and uploads afresh, and a second call
// deletes nothing. Needs the OpenGL context to be current.
void Release(GpuMesh& m) {
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    m = {};
}

// Gives the three corners one shared normal, so faces look flat and their edges hard. A triangle
// without area has no direction of its own; it takes the upward normal instead of dividing by
// zero.
void Triangle(std::vector<Vertex>& out, const engine::Vector3& a, const engine::Vector3& b, const engine::Vector3& c) {
    engine::Vector3 n = engine::Vector3::Cross(b - a, c - a);
    const float len = n.magnitude();
    n = len > 1e-12f ? n * (1 / len) : engine::Vector3::up();
    for (const auto* v : {&a, &b, &c}) out.push_back({{v->x, v->y, v->z}, {n.x, n.y, n.z}});
}

// Edge length 1, centred on the origin, so the scale in an item's model matrix is the box's size
// along each axis. The result is 36 vertices.
std::vector<Vertex> CubeVertices() {
    std::vector<Vertex> out;
    const float h = 0.5f;
    const engine::Vector3 c[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                  {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // Corners 0 to 3 lie at the lower z and 4 to 7 behind them in the same order. Each face lists
    // its corners so that the normal Triangle computes points out of the cube: {4, 5, 6, 7} gives
    // (0, 0, 1).
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    for (const auto& f : faces) {
        Triangle(out, c[f[0]], c[f[1]], c[f[2]]);
        Triangle(out, c[f[0]], c[f[2]], c[f[3]]);
    }
    return out;
}

// Radius 1, unlike the box with its edge of 1, so the model's scale is a radius here. Rings run
// from the top (y = 1) to the bottom. Capsules use the same mesh: the vertex shader pushes the
// upper half up and the lower half down by the stretch, which draws the band between them out into
// the capsule's side.
std::vector<Vertex> SphereVertices(int rings, int segments) {
    std::vector<Vertex> out;
    auto at = [&](int r, int s) {
        const float theta = engine::Mathf::PI * static_cast<float>(r) / static_cast<float>(rings);
        const float phi = 2 * engine::Mathf::PI * static_cast<float>(s) / static_cast<float>(segments);
        return engine::Vector3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const engine::Vector3 a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
            // Smooth normals: the point on the unit sphere is its own normal.
            for (const auto& v : {a, b, c, a, c, d}) out.push_back({{v.x, v.y, v.z}, {v.x, v.y, v.z}});
        }
    return out;
}

// A disc about the x axis: radius 1, width 1, with a lighter hub stripe for the eye to follow.
std::vector<Vertex> WheelVertices(int segments) {
    std::vector<Vertex> out;
    for (int s = 0; s < segments; ++s) {
        const float a0 = 2 * engine::Mathf::PI * static_cast<float>(s) / static_cast<float>(segments);
        const float a1 = 2 * engine::Mathf::PI * static_cast<float>(s + 1) / static_cast<float>(segments);
        const engine::Vector3 p0{0, std::cos(a0), std::sin(a0)}, p1{0, std::cos(a1), std::sin(a1)};
        const engine::Vector3 l0{-0.5f, p0.y, p0.z}, r0{0.5f, p0.y, p0.z}, l1{-0.5f, p1.y, p1.z}, r1{0.5f, p1.y, p1.z};
        // The rim's normals point straight out from the axle, which makes 18 flat strips look
        // round; the two side discs go through Triangle and get flat normals.
        for (const auto& v : {l0, r0, r1, l0, r1, l1}) out.push_back({{v.x, v.y, v.z}, {0, v.y, v.z}});
        Triangle(out, {-0.5f, 0, 0}, l1, l0);
        Triangle(out, {0.5f, 0, 0}, r0, r1);
    }
    return out;
}

// The ground's texture, made here: soil and grass in patches, with grit, seamless at its edges.
// RGB, `size` x `size`; 128 is the surface's own colour, lighter and darker around it.
std::vector<std::uint8_t> GroundTexturePixels(int size) {
    // A fixed, non-zero start: the texture comes out the same on every run, and a xorshift
    // generator started at zero would stay at zero. Each draw uses up a number, so adding or
    // reordering draws changes the whole texture.
    std::uint32_t seed = 0x2545F491u;
    auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The low 24 bits over 2^24 give a value from 0 up to but not including 1, and 24 bits fit
        // a float exactly.
        return static_cast<float>(seed & 0xFFFFFF) / static_cast<float>(0x1000000);
    };
    // Value noise on lattices that divide the size, so the texture tiles.
    auto lattice = [&](int cells) {
        std::vector<float> v(static_cast<std::size_t>(cells * cells));
        for (float& x : v) x = random();
        return v;
    };
    struct Octave {
        int cells;
        float weight;
        std::vector<float> values;
    };
    std::vector<Octave> octaves;
    // The weights add up to 1, so the summed noise stays between 0 and 1, the range the colour
    // formulas below are tuned to. At 256 texels the lattice cells are 64, 32, 8 and 2 texels
    // wide, from broad patches of 2 m down to fine grain.
    for (const auto& [cells, weight] : {std::pair{4, 0.45f}, {8, 0.25f}, {32, 0.18f}, {128, 0.12f}})
        octaves.push_back({cells, weight, lattice(cells)});
    // Eases in and out of each lattice point with zero slope at both ends, so the lattice's lines
    // do not show as creases.
    auto smooth = [](float t) { return t * t * (3 - 2 * t); };
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size * size * 3));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = 0;
            for (const Octave& o : octaves) {
                // The texel's place on this octave's lattice. For x = 100, 4 cells and 256 texels
                // it is 1.5625: between lattice columns 1 and 2, with a blend of smooth(0.5625),
                // about 0.59.
                const float fx = static_cast<float>(x) * static_cast<float>(o.cells) / static_cast<float>(size);
                const float fy = static_cast<float>(y) * static_cast<float>(o.cells) / static_cast<float>(size);
                const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
                const float tx = smooth(fx - static_cast<float>(x0)), ty = smooth(fy - static_cast<float>(y0));
                auto at = [&](int i, int j) {
                    // The wrap makes the column after the last one the first again, and rows
                    // likewise, so the right and bottom edges blend into the left and top ones.
                    return o.values[static_cast<std::size_t>((j % o.cells) * o.cells + (i % o.cells))];
                };
                const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
                const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
                n += o.weight * (top + (bottom - top) * ty);
            }
            const float grit = random();
            // Grassy where the noise is high, bare soil (warmer, darker) where it is low.
            const float grass = std::clamp((n - 0.42f) * 4, 0.0f, 1.0f);
            // About 7 texels in 100 get a light grain and 5 in 100 a dark one. The grit is drawn
            // per texel and not interpolated, so it stays sharp.
            float shade = 0.82f + 0.36f * n + (grit > 0.93f ? 0.12f : grit < 0.05f ? -0.12f : 0);
            const float r = shade * (1.06f - 0.12f * grass), g = shade * (0.94f + 0.1f * grass),
                        b = shade * (0.9f - 0.04f * grass);
            const std::size_t i = static_cast<std::size_t>((y * size + x) * 3);
            // 1.0 becomes 128, and the ground shader doubles the sampled value, which brings it
            // back to about 1. A byte can thus lighten the surface as well as darken it, up to
            // nearly twice its colour.
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v * 128.0f, 0.0f, 255.0f)); };
            out[i] = byte(r);
            out[i + 1] = byte(g);
            out[i + 2] = byte(b);
        }
    return out;
}

// The sky's grid over the screen, in normalised device coordinates, as triangles.
std::vector<float> SkyGrid(int cells) {
    std::vector<float> out;
    auto at = [cells](int i) { return -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(cells); };
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            for (const auto& [i, j] : {std::pair{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x, y + 1}}) {
                out.push_back(at(i));
                out.push_back(at(j));
            }
    return out;
}

ImU32 ToImColor(const engine::Color& c, float alpha = 1) {
    auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a * alpha));
}

engine::Color Multiply(const engine::Color& a, const engine::Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// "StartDriveButton" -> "Start Drive": a caption for a picture that has no text of its own.
std::string Prettify(const std::string& name) {
    std::string base = name;
    // A suffix goes only when something is left in front of it, so a bare "Button" keeps its name.
    // They are tried in this order, once each: "PlayIconButton" loses both and becomes "Play",
    // while "PlayButtonIcon" loses only "Icon" and reads "Play Button".
    for (const char* suffix : {"Button", "Icon"})
        if (base.size() > std::strlen(suffix) && base.ends_with(suffix)) base.resize(base.size() - std::strlen(suffix));
    std::string out;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char ch = base[i];
        // A space goes only between a small letter and a capital, so a run of capitals stays
        // together: "GPSMap" is left as it is.
        if (i > 0 && std::isupper(static_cast<unsigned char>(ch)) && std::islower(static_cast<unsigned char>(base[i - 1])))
            out += ' ';
        out += ch == '_' ? ' ' : ch;
    }
    return out;
}

// How near (canvas units) a HUD box may come to a button of the pages.
constexpr float kHudGap = 8;

// Whether two boxes overlap or come nearer than `gap`.
bool Overlap(const ScreenRect& a, const ScreenRect& b, float gap) {
    // The comparisons are strict, so boxes exactly `gap` apart are clear of each other. With a gap
    // of 8 and one box ending at x = 10, a neighbour on the same height starting at 18 is clear
    // and one at 17 is not.
    return a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap && b.y < a.y + a.height + gap;
}

// An arrowhead centred on `c` pointing along the unit (ux, uy) (screen axes, y down), `s` from its
// centre to its tip: a notched dart, so that which end points is plain at a glance.
void Arrowhead(ImDrawList* dl, ImVec2 c, float ux, float uy, float s, ImU32 fill, ImU32 outline, float thickness) {
    // The direction turned by a quarter. It has unit length only if (ux, uy) has, and so do the
    // proportions below.
    const float px = -uy, py = ux;  // across
    const ImVec2 tip{c.x + ux * s, c.y + uy * s}, notch{c.x - ux * s * 0.45f, c.y - uy * s * 0.45f},
        left{c.x - ux * s + px * s * 0.65f, c.y - uy * s + py * s * 0.65f},
        right{c.x - ux * s - px * s * 0.65f, c.y - uy * s - py * s * 0.65f};
    // A notched dart is not convex, so it is filled as two triangles that meet along the line from
    // tip to notch. The outline is one closed line round both; a thickness of 0 leaves it out.
    dl->AddTriangleFilled(tip, left, notch, fill);
    dl->AddTriangleFilled(tip, notch, right, fill);
    if (thickness > 0) {
        const ImVec2 outlinePoints[4] = {tip, left, notch, right};
        dl->AddPolyline(outlinePoints, 4, outline, ImDrawFlags_Closed, thickness);
    }
}

// An arrow with a shaft and a broad head, centred on `c` and pointing along the unit (ux, uy),
// `s` from its centre to its tip: read at a glance whichever way it turns.
void PointerArrow(ImDrawList* dl, ImVec2 c, float ux, float uy, float s, ImU32 fill) {
    const float px = -uy, py = ux;  // across
    // The neck lies just ahead of the centre, so the head takes up nearly the whole front half.
    // With s = 15 the head is 18.6 across at its base and the shaft 5.7.
    const ImVec2 tip{c.x + ux * s, c.y + uy * s}, neck{c.x + ux * s * 0.05f, c.y + uy * s * 0.05f},
        tail{c.x - ux * s, c.y - uy * s};
    dl->AddLine(tail, neck, fill, s * 0.38f);
    dl->AddTriangleFilled(tip, {neck.x + px * s * 0.62f, neck.y + py * s * 0.62f},
                          {neck.x - px * s * 0.62f, neck.y - py * s * 0.62f}, fill);
}

// The way a view looks, flattened onto the ground and of unit length ({0, 1}, north, when it looks
// straight down or up).
std::pair<float, float> Heading(const Mat4& view) {
    // The view matrix's third row is the backward direction, hence the signs. The pair is (x, z)
    // in the world; callers drawing with screen axes must turn z round, because +z is up on the
    // map and y runs down on the screen.
    const float fx = -view.at(2, 0), fz = -view.at(2, 2), len = std::hypot(fx, fz);
    if (len <= 1e-4f) return {0.0f, 1.0f};
    return {fx / len, fz / len};
}

// The device's cards, in screen pixels.
ScreenRect DialogBoxRect(int w, int h) {
    const float k = static_cast<float>(h) / 720.0f;
    return {static_cast<float>(w) / 2 - 280 * k, static_cast<float>(h) / 2 - 120 * k, 560 * k, 240 * k};
}
// Wider than a dialog because it holds three buttons: 3 x 150 and two gaps of 16 make 482 units,
// besides the margins.
ScreenRect ExitPageBox(int w, int h) {
    const float k = static_cast<float>(h) / 720.0f;
    return {static_cast<float>(w) / 2 - 320 * k, static_cast<float>(h) / 2 - 160 * k, 640 * k, 320 * k};
}

}  // namespace

// The one source of the device buttons' places: DrawOverlay paints this list, and HitOverlay
// searches a list of the same kind, so what is seen is what can be pressed. It lists buttons for
// the front card alone: none under an advert, else the last dialog's, else the exit page's.
std::vector<OverlayButton> OverlayButtons(const Overlay& overlay, int width, int height) {
    std::vector<OverlayButton> out;
    const float k = static_cast<float>(height) / 720.0f;
    const float bw = 150 * k, bh = 48 * k, gap = 16 * k;
    // A row of buttons along the bottom right of a card, the first rightmost.
    auto row = [&](OverlayButton::Target target, const ScreenRect& box,
                   std::initializer_list<std::pair<const char*, std::string>> buttons) {
        // `right` is where the next button ends. At 1280 x 720 a dialog's first button ends at 900
        // and starts at 750, and the second starts at 584, both at y = 412. A button without a
        // caption is skipped and leaves no hole in the row.
        float right = box.x + box.width - 20 * k;
        for (const auto& [action, caption] : buttons) {
            if (caption.empty()) continue;
            out.push_back({target, action, caption, {right - bw, box.y + box.height - bh - 20 * k, bw, bh}});
            right -= bw + gap;
        }
    };
    if (!overlay.adverts.empty()) return out;  // the advert is in front of everything
    if (!overlay.dialogs.empty()) {
        // DrawOverlay paints the dialogs in list order, so the last one is on top and the one to
        // answer.
        const DialogBox& d = overlay.dialogs.back();
        row(OverlayButton::Target::Dialog, DialogBoxRect(width, height), {{"yes", d.yes}, {"no", d.no}});
    } else if (overlay.exitPage) {
        row(OverlayButton::Target::ExitPage, ExitPageBox(width, height),
            {{"close", "Exit"}, {"rateit", "Rate us"}, {"no", "Stay"}});
    }
    return out;
}

// Points into the caller's vector, so the result lasts no longer than that vector does; null means
// that no button was hit.
const OverlayButton* HitOverlay(const std::vector<OverlayButton>& buttons, float x, float y) {
    for (const OverlayButton& b : buttons)
        if (b.rect.Contains(x, y)) return &b;
    return nullptr;
}

// Everything the renderer keeps between frames. The OpenGL objects belong to the context that was
// current at construction, and the surface is held by reference, so the surface must outlive this
// object and its context must be current in every call that draws or frees.
struct Renderer::Impl {
    Surface& surface;
    // One world program per surface kind (the bits of VariantOf), made when first needed.
    struct Program {
        // 0 until ProgramFor builds the variant; the locations below hold nothing usable before
        // that. A uniform that a variant does not have gets the location -1, which OpenGL ignores
        // when it is set.
        GLuint id = 0;
        GLint model, normalMatrix, viewProj, stretch, color, ambient, sunDir, sunColor, eye, fog, offset, shadowMatrix;
        // Starts at a number no frame has, as Draw counts from 1, so a new program is filled at
        // its first use.
        std::int64_t setUpFor = -1;  // the frame whose values it holds
    };
    // Five bits make 32 combinations and VariantBit indexes the array directly: ground with
    // shadows is 1 | 16 = 17. A further bit needs twice as many entries.
    static constexpr int kVariants = 32;
    enum VariantBit { kGround = 1, kChecker = 2, kStripes = 4, kFilm = 8, kShadows = 16 };
    std::array<Program, kVariants> programs{};
    GLuint skyProgram = 0, skyVao = 0, skyVbo = 0, groundTexture = 0;
    GLsizei skyCount = 0;
    GLuint shadowProgram = 0, shadowMap = 0, shadowFbo = 0;
    GLint shadowModel = -1, shadowViewProj = -1, shadowStretch = -1;
    Mat4 shadowMatrix;  // world to the shadow map's texture space, this frame
    bool shadowsOn = false;
    RenderStats stats;
    GpuMesh cube, sphere, wheel;
    // The key is used as an address to compare and is not followed once stored, so an entry may
    // outlast its mesh until the clean-up in Draw removes it.
    std::unordered_map<const engine::Mesh*, GpuMesh> meshes;
    // Raised at the start of each Draw. Beside the uniforms and the mesh cache, it turns the
    // loading ring.
    std::int64_t frame = 0;
    ImGuiContext* imgui = nullptr;
    ImFont* font = nullptr;
    ImFont* bigFont = nullptr;
    // While this is null, CenteredText records no faults; that is how the texts of the HUD, the
    // cards and the adverts stay out of `textFaults`.
    const PageElement* measuring = nullptr;  // the page element whose texts are drawn now
    std::vector<std::string> textFaults;
    // The HUD of the frame being drawn, for the map's mark of the goal.
    const Hud* goal = nullptr;
    // What the last frame drew over the pages (floating labels, the HUD's boxes), and why.
    struct DrawnBox {
        // OverlayFaults tells the two sorts of box apart by how this text starts, "the HUD" or
        // "the floating label". Rewording either start here or in HudLayout::Boxes breaks that
        // check.
        std::string what;
        ScreenRect rect;
    };
    std::vector<DrawnBox> drawnBoxes;
    struct SkyUniforms {
        GLint right, up, forward, tan, top, horizon;
    } su{};
    std::vector<std::size_t> order;  // this frame's drawn items, by program

    // Needs a current OpenGL context. The sky, the built-in shapes, the ground's texture and the
    // shadow map are made at once; the world's programs wait until an item asks for them.
    explicit Impl(Surface& s) : surface(s) {
        skyProgram = Link(kSkyVertexShader, kSkyFragmentShader);
        auto sloc = [this](const char* n) { return glGetUniformLocation(skyProgram, n); };
        su = {sloc("uRight"), sloc("uUp"), sloc("uForward"), sloc("uTan"), sloc("uTop"), sloc("uHorizon")};
        const std::vector<float> grid = SkyGrid(kSkyCells);
        skyCount = static_cast<GLsizei>(grid.size() / 2);
        glGenVertexArrays(1, &skyVao);
        glGenBuffers(1, &skyVbo);
        glBindVertexArray(skyVao);
        glBindBuffer(GL_ARRAY_BUFFER, skyVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(grid.size() * sizeof(float)), grid.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
        glBindVertexArray(0);
        cube = Upload(CubeVertices());
        sphere = Upload(SphereVertices(12, 18));
        wheel = Upload(WheelVertices(18));

        // The ground's texture, with its smaller copies for the distance.
        const std::vector<std::uint8_t> ground = GroundTexturePixels(kGroundTextureSize);
        glGenTextures(1, &groundTexture);
        glBindTexture(GL_TEXTURE_2D, groundTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kGroundTextureSize, kGroundTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     ground.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Blends texels within the nearest smaller copy but not between two copies, which costs a
        // software rasteriser fewer reads per pixel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

        // The sun's depth map: compared on sampling (1 where lit), lit beyond its edge.
        shadowProgram = Link(kShadowVertexShader, kShadowFragmentShader);
        shadowModel = glGetUniformLocation(shadowProgram, "uModel");
        shadowViewProj = glGetUniformLocation(shadowProgram, "uViewProj");
        shadowStretch = glGetUniformLocation(shadowProgram, "uStretch");
        glGenTextures(1, &shadowMap);
        glBindTexture(GL_TEXTURE_2D, shadowMap);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const float border[4] = {1, 1, 1, 1};
        // Outside the map a lookup gets the farthest depth, against which the comparison passes,
        // so ground beyond the covered square is lit and not in one great shadow.
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
        // The framebuffer carries depth only. With a colour buffer still named for drawing or
        // reading, some drivers report it as incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            SDL_Log("render: no shadow map on this OpenGL; shadows are drawn as soft patches");
            glDeleteFramebuffers(1, &shadowFbo);
            // 0 stands for "no shadow map" from here on: DrawWorld then leaves out the shadow pass
            // and keeps the soft patches, and ShadowMap() answers false even when shadows were
            // asked for.
            shadowFbo = 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);

        IMGUI_CHECKVERSION();
        imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no imgui.ini next to the player's files
        io.LogFilename = nullptr;
        const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        const char* bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        // Passing an error code makes exists() report failure as false instead of throwing, so an
        // unreadable font folder leads to the built-in font below.
        std::error_code ec;
        if (std::filesystem::exists(ttf, ec)) font = io.Fonts->AddFontFromFileTTF(ttf, 18);
        if (std::filesystem::exists(bold, ec)) bigFont = io.Fonts->AddFontFromFileTTF(bold, 30);
        if (!font) {
            ImFontConfig config;
            config.SizePixels = 18;
            font = io.Fonts->AddFontDefault(&config);
        }
        if (!bigFont) bigFont = font;
        // The backends store their state in the current ImGui context, so they start after it is
        // created, and the destructor shuts them down in the reverse order before destroying it.
        ImGui_ImplSDL2_InitForOpenGL(surface.window(), SDL_GL_GetCurrentContext());
        ImGui_ImplOpenGL3_Init("#version 330 core");
    }

    // Makes its own ImGui context current first, as another renderer may have been used last. The
    // OpenGL names are deleted in the context that is current, so the renderer must go before its
    // surface closes.
    ~Impl() {
        ImGui::SetCurrentContext(imgui);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(imgui);
        for (auto& [_, m] : meshes) Release(m);
        Release(cube);
        Release(sphere);
        Release(wheel);
        for (Program& p : programs)
            if (p.id) glDeleteProgram(p.id);
        glDeleteBuffers(1, &skyVbo);
        glDeleteVertexArrays(1, &skyVao);
        glDeleteProgram(skyProgram);
        glDeleteProgram(shadowProgram);
        glDeleteTextures(1, &groundTexture);
        glDeleteTextures(1, &shadowMap);
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    }

    // Uploads a mesh when it is first seen or its contents have changed, and otherwise returns the
    // cached copy. Each triangle is passed on as a, c, b, which turns the engine's winding round
    // so that Triangle's normal points to the front. The reference holds while other meshes are
    // added, as an unordered_map does not move its elements, but not past the clean-up at the end
    // of Draw.
    GpuMesh& MeshFor(const engine::Mesh& mesh) {
        GpuMesh& m = meshes[&mesh];
        const std::uint64_t signature = Signature(mesh);
        if (m.vao && m.signature != signature) Release(m);
        if (!m.vao) {
            std::vector<Vertex> vertices;
            const auto& v = mesh.vertices;
            for (std::size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
                const int a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
                const int n = static_cast<int>(v.size());
                // A triangle with an index outside the vertices is dropped and the rest of the
                // mesh is kept; reading it would run past the array.
                if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
                // Clockwise seen from the front, as the engine's meshes are.
                Triangle(vertices, v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(c)],
                         v[static_cast<std::size_t>(b)]);
            }
            m = Upload(vertices);
            m.signature = signature;
        }
        // Also marks meshes that are then culled, as the callers fetch the mesh before testing it.
        // A mesh out of view stays cached while its item is in the scene.
        m.lastUsed = frame;
        return m;
    }

    // After the opaque world, at the far plane: only the pixels nothing covers are filled.
    void DrawSky(const SceneView& scene, float aspect) {
        // The sky lies at depth 1, the value the buffer was cleared to, and passes just there
        // because Draw sets the test to GL_LEQUAL; with GL_LESS it would not appear. It leaves no
        // depth behind, and writing is on again when it returns, so a caller that wants it off
        // must switch it off afterwards.
        glDepthMask(GL_FALSE);
        glUseProgram(skyProgram);
        // The camera's basis, back out of the view matrix's rows (right, up, -forward).
        const Mat4& v = scene.view;
        glUniform3f(su.right, v.at(0, 0), v.at(0, 1), v.at(0, 2));
        glUniform3f(su.up, v.at(1, 0), v.at(1, 1), v.at(1, 2));
        glUniform3f(su.forward, -v.at(2, 0), -v.at(2, 1), -v.at(2, 2));
        // The projection's [1][1] is one over the tangent of half the vertical view angle. At 60
        // degrees it is 1.732, so `tanY` is 0.577, and on a 16:9 screen the sideways tangent is
        // 1.026.
        const float tanY = 1 / scene.projection.at(1, 1);
        glUniform2f(su.tan, tanY * aspect, tanY);
        glUniform3f(su.top, scene.skyTop.r, scene.skyTop.g, scene.skyTop.b);
        glUniform3f(su.horizon, scene.skyHorizon.r, scene.skyHorizon.g, scene.skyHorizon.b);
        glBindVertexArray(skyVao);
        glDrawArrays(GL_TRIANGLES, 0, skyCount);
        ++stats.drawCalls;
        glDepthMask(GL_TRUE);
    }

    // Leaves out the shadow bit, which is the same for all items of a frame and is added by
    // DrawWorld. Bits combine: a textured item with stripes is 4 | 8 = 12.
    static int VariantOf(const render::DrawItem& item) {
        return (item.ground ? kGround : 0) | (item.pattern == DrawItem::Pattern::Checker ? kChecker : 0) |
               (item.pattern == DrawItem::Pattern::Stripes ? kStripes : 0) | (item.textured ? kFilm : 0);
    }

    Program& ProgramFor(int variant) {
        Program& p = programs[static_cast<std::size_t>(variant)];
        if (p.id) return p;
        // The version line must come first in a shader, which is why the world's two sources carry
        // none and get it here, with the defines after it.
        std::string defines = "#version 330 core\n";
        if (variant & kGround) defines += "#define GROUND 1\n";
        if (variant & kChecker) defines += "#define CHECKER 1\n";
        if (variant & kStripes) defines += "#define STRIPES 1\n";
        if (variant & kFilm) defines += "#define FILM 1\n";
        if (variant & kShadows) defines += "#define SHADOWS 1\n";
        p.id = Link(defines + kVertexShader, defines + kFragmentShader);
        auto loc = [&p](const char* n) { return glGetUniformLocation(p.id, n); };
        p.model = loc("uModel");
        p.normalMatrix = loc("uNormalMatrix");
        p.viewProj = loc("uViewProj");
        p.stretch = loc("uStretch");
        p.color = loc("uColor");
        p.ambient = loc("uAmbient");
        p.sunDir = loc("uSunDir");
        p.sunColor = loc("uSunColor");
        p.eye = loc("uEye");
        p.fog = loc("uFog");
        p.offset = loc("uOffset");
        p.shadowMatrix = loc("uShadowMatrix");
        glUseProgram(p.id);
        // The sampler units match the ones DrawWorld binds: ground on 0, shadow map on 1. They
        // need setting once, as a program keeps its uniforms, but the program has to be in use.
        // Left alone both would be unit 0, and samplers of different types must not share one.
        glUniform1i(loc("uGroundTexture"), 0);
        glUniform1i(loc("uShadowMap"), 1);
        return p;
    }

    // The program for `variant`, in use and holding this frame's values.
    Program& UseProgram(int variant, const SceneView& scene, const Mat4& vp) {
        Program& p = ProgramFor(variant);
        glUseProgram(p.id);
        ++stats.programChanges;
        // Programs keep their uniforms while others are in use, so the frame's values go in once
        // per program. A variant needed for solid things and again for see-through ones is
        // switched to twice but filled once. It relies on the scene staying the same within a
        // frame.
        if (p.setUpFor == frame) return p;
        p.setUpFor = frame;
        glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, vp.m.data());
        glUniform3f(p.ambient, scene.ambient.r, scene.ambient.g, scene.ambient.b);
        glUniform3f(p.sunDir, scene.sunDirection.x, scene.sunDirection.y, scene.sunDirection.z);
        glUniform3f(p.sunColor, scene.sunColor.r, scene.sunColor.g, scene.sunColor.b);
        glUniform3f(p.eye, scene.eye.x, scene.eye.y, scene.eye.z);
        glUniform3f(p.fog, scene.skyHorizon.r, scene.skyHorizon.g, scene.skyHorizon.b);
        if (variant & kShadows) glUniformMatrix4fv(p.shadowMatrix, 1, GL_FALSE, shadowMatrix.m.data());
        return p;
    }

    // Null for a mesh item without a mesh, which the shadow pass and the visibility pass skip. The
    // drawing loop in DrawWorld follows the pointer unchecked, because its list holds only items
    // that passed that test.
    GpuMesh* MeshOf(const render::DrawItem& item) {
        switch (item.shape) {
            case Shape::Box: return &cube;
            case Shape::Sphere:
            case Shape::Capsule: return &sphere;
            case Shape::Wheel: return &wheel;
            case Shape::Mesh: return item.mesh ? &MeshFor(*item.mesh) : nullptr;
        }
        return nullptr;
    }

    // Whether an item's bounding sphere is wholly outside one of the clip volume's planes.
    bool Outside(const render::DrawItem& item, const GpuMesh& m, const std::array<std::array<float, 4>, 6>& planes) const {
        float scale = 0;
        for (int c = 0; c < 3; ++c) {
            const engine::Vector3 axis{item.model.at(0, c), item.model.at(1, c), item.model.at(2, c)};
            // The largest axis scale is taken for the whole sphere, so under uneven scaling it is
            // too big rather than too small. A unit box scaled by (2, 1, 4) is tested with 0.87 x
            // 4 = 3.46: it may be drawn without being visible, but a visible one is not lost.
            scale = std::max(scale, axis.magnitude());
        }
        const float stretch = item.shape == Shape::Capsule ? item.capsuleStretch : 0;
        // The stretch is added before scaling because the vertex shader, too, stretches in the
        // model's own units.
        const float radius = (m.radius + stretch) * scale;
        const engine::Vector3 c = item.model.Project(m.centre);
        for (const auto& p : planes)
            if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -radius) return true;
        return false;
    }

    // The six planes of a clip volume (normalised, pointing in).
    static std::array<std::array<float, 4>, 6> ClipPlanes(const Mat4& vp) {
        std::array<std::array<float, 4>, 6> planes{};
        for (int i = 0; i < 6; ++i) {
            const int axis = i / 2;
            const float sign = i % 2 == 0 ? 1.0f : -1.0f;
            auto& p = planes[static_cast<std::size_t>(i)];
            // A point is inside when -w <= x <= w, and likewise for y and z. So w + x >= 0 and w -
            // x >= 0 are two planes, read off as the matrix's last row plus or minus the axis row:
            // left, right, bottom, top, near, far.
            for (int c = 0; c < 4; ++c) p[static_cast<std::size_t>(c)] = vp.at(3, c) + sign * vp.at(axis, c);
            // Scaled to unit normals so that the plane's value at a point is a distance, which
            // Outside compares with the sphere's radius.
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (len > 1e-12f)
                for (float& v : p) v /= len;
        }
        return planes;
    }

    // `p` must be the program in use, with the frame's values loaded, as UseProgram leaves it;
    // only what differs between items is set here.
    void DrawItem(const Program& p, const render::DrawItem& item, const GpuMesh& m) {
        glUniformMatrix4fv(p.model, 1, GL_FALSE, item.model.m.data());
        // Normals go through the inverse transpose of the model's linear part.
        const Mat4 inverse = item.model.AffineInverse();
        // The inverse is written out row by row, while OpenGL reads the nine numbers column by
        // column. That transposes it, giving the inverse transpose without a separate step;
        // passing GL_TRUE would undo this.
        const float normal[9] = {inverse.at(0, 0), inverse.at(0, 1), inverse.at(0, 2), inverse.at(1, 0), inverse.at(1, 1),
                                 inverse.at(1, 2), inverse.at(2, 0), inverse.at(2, 1), inverse.at(2, 2)};
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normal);
        glUniform1f(p.stretch, item.shape == Shape::Capsule ? item.capsuleStretch : 0.0f);
        glUniform4f(p.color, item.color.r, item.color.g, item.color.b, item.color.a);
        if (item.textured) glUniform2f(p.offset, item.textureOffset.x, item.textureOffset.y);
        glBindVertexArray(m.vao);
        glDrawArrays(GL_TRIANGLES, 0, m.count);
        ++stats.drawCalls;
    }

    // The sun's view of the ground round where the camera looks, into the shadow map; sets
    // `shadowMatrix` (world to the map's texture space).
    void DrawShadowMap(const SceneView& scene, int w, int h) {
        const engine::Vector3 sun = scene.sunDirection;
        const engine::Vector3 ahead{-scene.view.at(2, 0), -scene.view.at(2, 1), -scene.view.at(2, 2)};
        engine::Vector3 flat{ahead.x, 0, ahead.z};
        // Looking straight up or down leaves no level direction to normalise, so north stands in.
        flat = flat.sqrMagnitude() > 1e-6f ? flat.normalized() : engine::Vector3{0, 0, 1};
        // The middle lies 27 m ahead of the eye, so with the sun high the map reaches about 72 m
        // ahead and 18 m behind, spending most of its texels on what is in view.
        const engine::Vector3 focus = scene.eye + flat * (kShadowReach * 0.6f);
        // The cross product with the upward axis vanishes when the sun shines straight down, so
        // another axis takes over near the vertical. Together with `up` this makes a basis square
        // to the rays; the sun's direction is used as it comes and has to be of unit length.
        engine::Vector3 across =
            engine::Vector3::Cross(std::fabs(sun.y) < 0.99f ? engine::Vector3::up() : engine::Vector3::right(), sun);
        across = across.normalized();
        const engine::Vector3 up = engine::Vector3::Cross(sun, across);
        // The map's texels stay put in the world as the camera moves (no crawling edges).
        const float texel = 2 * kShadowReach / static_cast<float>(kShadowMapSize);
        // Rounds the middle down to whole texels of 90 m / 1024, about 0.088 m: a focus at 10.00
        // along `across` is moved to 9.93. The depth along the rays is not rounded, as it does not
        // shift the texels sideways.
        const float cx = std::floor(engine::Vector3::Dot(focus, across) / texel) * texel;
        const float cy = std::floor(engine::Vector3::Dot(focus, up) / texel) * texel;
        const float cz = engine::Vector3::Dot(focus, sun);
        Mat4 clip;  // world to the map's clip space: x and y across the sun's rays, z along them
        const engine::Vector3 rows[3] = {across * (1 / kShadowReach), up * (1 / kShadowReach), sun * (1 / kShadowDepth)};
        const float offsets[3] = {-cx / kShadowReach, -cy / kShadowReach, -cz / kShadowDepth};
        for (int r = 0; r < 3; ++r) {
            clip.at(r, 0) = rows[r].x;
            clip.at(r, 1) = rows[r].y;
            clip.at(r, 2) = rows[r].z;
            clip.at(r, 3) = offsets[r];
        }
        Mat4 toTexture;  // [-1, 1] to [0, 1]
        toTexture.at(0, 0) = toTexture.at(1, 1) = toTexture.at(2, 2) = 0.5f;
        toTexture.at(0, 3) = toTexture.at(1, 3) = toTexture.at(2, 3) = 0.5f;
        // Read from right to left: world to clip space, then to texture space. The shadow pass
        // itself draws with `clip`, since the rasteriser wants -1 to 1, and the world's shaders
        // look up with this product.
        shadowMatrix = toTexture * clip;

        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, kShadowMapSize, kShadowMapSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Stores the casters slightly farther from the sun than they are. Without it, rounding in
        // the map would make lit surfaces shadow themselves in stripes.
        glPolygonOffset(2.0f, 4.0f);
        glUseProgram(shadowProgram);
        glUniformMatrix4fv(shadowViewProj, 1, GL_FALSE, clip.m.data());
        const auto planes = ClipPlanes(clip);
        for (const auto& item : scene.items) {
            // Casters: what is solid and not the ground itself.
            if (item.ground || item.color.a < 0.999f) continue;
            GpuMesh* m = MeshOf(item);
            if (!m || m->count == 0 || Outside(item, *m, planes)) continue;
            glUniformMatrix4fv(shadowModel, 1, GL_FALSE, item.model.m.data());
            glUniform1f(shadowStretch, item.shape == Shape::Capsule ? item.capsuleStretch : 0.0f);
            glBindVertexArray(m->vao);
            glDrawArrays(GL_TRIANGLES, 0, m->count);
            ++stats.drawCalls;
            ++stats.shadowCasters;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The framebuffer and viewport are set back because DrawWorld goes straight on to draw the
        // screen with them.
        glViewport(0, 0, w, h);
    }

    // Builds the list of visible items, sorts it, then draws solid items, the sky, and see-through
    // items over both. The sky's place in the middle matters: earlier, a software rasteriser would
    // fill pixels that get painted over; later, it would cover see-through things, which write no
    // depth.
    void DrawWorld(const SceneView& scene, int w, int h) {
        const float aspect = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1;
        const Mat4 vp = scene.projection * scene.view;
        // Both the wish and a working framebuffer are needed. This one flag also drops the soft
        // patches and picks the shadow variants, so a frame has one sort of shadow or the other.
        const bool shadows = shadowsOn && shadowFbo != 0;
        if (shadows) DrawShadowMap(scene, w, h);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadows ? shadowMap : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, groundTexture);

        // What the camera can see, grouped by program (in the scene's order within each).
        const auto planes = ClipPlanes(vp);
        order.clear();
        for (std::size_t i = 0; i < scene.items.size(); ++i) {
            const render::DrawItem& item = scene.items[i];
            if (item.color.a <= 0.0f || (shadows && item.blobShadow)) continue;
            GpuMesh* m = MeshOf(item);
            if (!m || m->count == 0) continue;
            if (Outside(item, *m, planes)) {
                ++stats.culled;
                continue;
            }
            order.push_back(i);
        }
        const int shadowBit = shadows ? kShadows : 0;
        // The key is solid before see-through, then variant, which keeps program changes down. The
        // sort must be stable: it keeps the scene's order within a group, and for blended items
        // the order shows.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const bool clearA = scene.items[a].color.a < 0.999f, clearB = scene.items[b].color.a < 0.999f;
            if (clearA != clearB) return clearB;  // opaque first
            return VariantOf(scene.items[a]) < VariantOf(scene.items[b]);
        });
        int current = -1;
        bool skyDrawn = false;
        for (std::size_t i : order) {
            const render::DrawItem& item = scene.items[i];
            if (item.color.a < 0.999f && !skyDrawn) {
                // See-through things last, over the sky and what is behind them.
                DrawSky(scene, aspect);
                skyDrawn = true;
                // DrawSky has put its own program in use, so the next item must select its program
                // again even if its variant is the same as before.
                current = -1;
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                // Set after DrawSky, which turns depth writing on again. See-through items are
                // still hidden by solid ones but do not hide each other.
                glDepthMask(GL_FALSE);
            }
            const int variant = VariantOf(item) | shadowBit;
            Program& p = variant == current ? programs[static_cast<std::size_t>(variant)] : UseProgram(variant, scene, vp);
            current = variant;
            DrawItem(p, item, *MeshOf(item));
        }
        // With no see-through item in view the loop has not drawn the sky, so it is drawn here.
        if (!skyDrawn) DrawSky(scene, aspect);
        // Depth writing must be on when the frame ends: glClear obeys the mask, and the next
        // frame's depth would otherwise not be cleared.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glBindVertexArray(0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // Text centred in a rectangle: wrapped between words onto more lines when it is too wide,
    // and shrunk when even that does not fit. A word is never broken.
    void CenteredText(ImDrawList* dl, ImFont* f, float size, const ScreenRect& r, const std::string& text, ImU32 color) {
        if (text.empty()) return;
        const float maxWidth = std::max(8.0f, r.width - 8);
        const float maxHeight = std::max(8.0f, r.height - 2);
        float s = size;
        float wrap = 0;
        ImVec2 extent = f->CalcTextSizeA(s, FLT_MAX, 0, text.c_str());
        for (int attempt = 0; attempt < 12 && extent.x > maxWidth; ++attempt) {
            // The font's wrapping breaks a word that is wider than the line, so wrapping is
            // allowed only once the longest word fits by itself.
            float widestWord = 0;
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find_first_of(" \n", at);
                if (end == std::string::npos) end = text.size();
                widestWord = std::max(widestWord, f->CalcTextSizeA(s, FLT_MAX, 0, text.c_str() + at, text.c_str() + end).x);
                at = end + 1;
            }
            if (widestWord <= maxWidth) {
                const ImVec2 wrapped = f->CalcTextSizeA(s, FLT_MAX, maxWidth, text.c_str());
                if (wrapped.y <= maxHeight || s <= 9.5f) {
                    wrap = maxWidth;
                    extent = wrapped;
                    break;
                }
            }
            // At the smallest size the text is drawn as it is, even if it sticks out; for a page's
            // element that is then recorded as a fault.
            if (s <= 9.5f) break;
            s = std::max(9.0f, s * 0.9f);
            extent = f->CalcTextSizeA(s, FLT_MAX, 0, text.c_str());
        }
        // (An element a few pixels across is popping in or out, not laid out.)
        if (measuring && r.width >= 16 && r.height >= 10 &&
            (s < size * 0.66f || (wrap == 0 && extent.x > maxWidth + 4) || extent.y > r.height + 2))
            textFaults.push_back("text does not fit: " + measuring->name + " \"" + text + "\" in " +
                                 std::to_string(static_cast<int>(r.width)) + " x " + std::to_string(static_cast<int>(r.height)));
        // The shadow takes 0.6 of the text's own alpha, so fading text takes its shadow along.
        const ImU32 shadow = IM_COL32(0, 0, 0, static_cast<int>(((color >> IM_COL32_A_SHIFT) & 0xFF) * 0.6f));
        if (wrap > 0) {
            // Centre each wrapped line on its own.
            const char* begin = text.c_str();
            const char* end = begin + text.size();
            float y = r.centerY() - extent.y / 2;
            while (begin < end) {
                const char* lineEnd = f->CalcWordWrapPositionA(s / f->FontSize, begin, end, wrap);
                // When not even one character fits, the wrap position is the start itself; one
                // character is taken anyway, since the loop would otherwise not end.
                if (lineEnd == begin) ++lineEnd;
                const ImVec2 line = f->CalcTextSizeA(s, FLT_MAX, 0, begin, lineEnd);
                dl->AddText(f, s, {r.centerX() - line.x / 2 + 1, y + 1}, shadow, begin, lineEnd);
                dl->AddText(f, s, {r.centerX() - line.x / 2, y}, color, begin, lineEnd);
                // One line is as high as the font size, which is also how CalcTextSizeA counts
                // lines, so the block stays centred on the extent measured above.
                y += s;
                begin = lineEnd;
                while (begin < end && (*begin == ' ' || *begin == '\n')) ++begin;
            }
            return;
        }
        const ImVec2 at{r.centerX() - extent.x / 2, r.centerY() - extent.y / 2};
        dl->AddText(f, s, {at.x + 1, at.y + 1}, shadow, text.c_str());
        dl->AddText(f, s, at, color, text.c_str());
    }

    // The drawn sign of a picture the player must recognise without words (the driving pads, the
    // pause and back buttons); other pictures are plain plates.
    // A vehicle seen from its right side, nose to the right, standing on a shadow in the lower part
    // of `r`, with its model's name under it: the body in its paint and proportions as the 3D
    // vehicles are built (lower body, a cabin of dark glass set back with a painted roof and
    // pillar, bumpers, lights, two wheels a wheelbase apart).
    void VehicleSide(ImDrawList* dl, const ScreenRect& r, const PageElement::VehicleLook& v, float k) const {
        // Lower limits keep the scale finite when a vehicle comes with an empty size.
        const float length = std::max(v.size.z, 0.5f), height = std::max(v.size.y, 0.3f);
        const float tyre = std::min(0.42f, 0.36f * height);                                  // metres
        const float lift = tyre * 0.55f;                                                     // the box's bottom above the ground
        const float nameSize = std::max(12.0f, 17 * k);                                      // the caption under it
        const float roomH = r.height - nameSize - 22 * k;                                    // for the vehicle and its shadow
        // The tighter of two fits decides. For a vehicle 4.5 m long and 1.5 m high in a 300 x 200
        // frame with k = 1: the width allows 252 / 4.5 = 56 pixels per metre and the height 128.8
        // / 1.731 = 74, so 56 is used.
        const float s = std::min(r.width * 0.84f / length, roomH * 0.8f / (lift + height));  // pixels per metre
        const float ground = r.y + 10 * k + roomH * 0.9f;
        const float rear = r.centerX() - length * s / 2;
        // Measures in metres from the rear end and up from the ground; the parts below are given
        // this way, with only the insides of this helper knowing that the screen's y runs down.
        auto at = [&](float along, float up) { return ImVec2{rear + along * s, ground - up * s}; };
        auto box = [&](float a0, float a1, float u0, float u1, ImU32 c, float round = 0) {
            dl->AddRectFilled(at(a0, u1), at(a1, u0), c, round);
        };
        auto shade = [&v](float f, float a = 1) {
            return ImGui::ColorConvertFloat4ToU32(
                {std::min(1.0f, v.paint.r * f), std::min(1.0f, v.paint.g * f), std::min(1.0f, v.paint.b * f), a});
        };
        const ImU32 glass = IM_COL32(31, 41, 56, 255), dark = IM_COL32(18, 18, 20, 255);
        const ImVec2 under = at(length / 2, 0);
        dl->AddRectFilled({under.x - length * s * 0.56f, under.y - 5 * k}, {under.x + length * s * 0.56f, under.y + 5 * k},
                          IM_COL32(0, 0, 0, 110), 5 * k);
        const float bodyTop = lift + height * 0.56f;
        // The cabin from 0.18 to 0.70 of the length from the rear, its glass sloping in at the top.
        const float c0 = length * 0.18f, c1 = length * 0.70f, roof = lift + height * 0.94f;
        const ImVec2 cabin[4] = {at(c0, bodyTop), at(c0 + length * 0.05f, roof), at(c1 - length * 0.1f, roof), at(c1, bodyTop)};
        // The order of painting builds the picture: cabin in paint, glass on it, the pillar over
        // the glass, then the lower body over the cabin's foot, with bumpers, lights and wheels on
        // top.
        dl->AddConvexPolyFilled(cabin, 4, shade(1));
        const float inset = height * 0.06f;
        const ImVec2 window[4] = {at(c0 + inset, bodyTop), at(c0 + length * 0.05f + inset, roof - inset),
                                  at(c1 - length * 0.1f - inset, roof - inset), at(c1 - inset * 1.5f, bodyTop)};
        dl->AddConvexPolyFilled(window, 4, glass);
        const float pillar = length * 0.44f;
        box(pillar - length * 0.02f, pillar + length * 0.02f, bodyTop, roof - inset * 0.5f, shade(1));
        box(0, length, lift, bodyTop, shade(1), 4 * k);                                  // lower body
        box(0, length, bodyTop - height * 0.08f, bodyTop, shade(1.25f));                 // its lit upper edge
        box(-length * 0.01f, length * 0.06f, lift, lift + height * 0.14f, dark, 2 * k);  // rear bumper
        box(length * 0.94f, length * 1.01f, lift, lift + height * 0.14f, dark, 2 * k);   // front bumper
        box(length * 0.96f, length * 1.0f, lift + height * 0.30f, lift + height * 0.40f,
            IM_COL32(255, 242, 190, 255));                                                                 // head light
        box(0, length * 0.04f, lift + height * 0.30f, lift + height * 0.40f, IM_COL32(217, 20, 15, 255));  // tail light
        for (float along : {length * 0.18f, length * 0.82f}) {
            // The hub is one tyre radius up, so the wheels touch the ground line. Centres at 0.18
            // and 0.82 of the length put them 2.88 m apart on a 4.5 m vehicle.
            const ImVec2 hub = at(along, tyre);
            dl->AddCircleFilled(hub, tyre * s, dark, 28);
            dl->AddCircleFilled(hub, tyre * s * 0.5f, IM_COL32(150, 152, 158, 255), 20);
        }
        const ImVec2 extent = font->CalcTextSizeA(nameSize, FLT_MAX, 0, v.model.c_str());
        dl->AddText(font, nameSize, {r.centerX() - extent.x / 2, r.y + r.height - nameSize - 8 * k}, IM_COL32(255, 255, 255, 230),
                    v.model.c_str());
    }

    // Picks the sign by words within the sprite's name, case and all; the first match in the chain
    // wins, so a name with both "Left" and "Right" points left. False means that nothing was
    // drawn, which DrawPages uses to fall back to a button's caption.
    static bool Glyph(ImDrawList* dl, const PageElement& e, float k) {
        const std::string& sprite = e.sprite;
        const ScreenRect& r = e.rect;
        const ImU32 c = IM_COL32(255, 255, 255, 210);
        const float cx = r.centerX(), cy = r.centerY(), u = std::min(r.width, r.height) * 0.28f;
        auto has = [&sprite](const char* word) { return sprite.find(word) != std::string::npos; };
        if (has("Left")) dl->AddTriangleFilled({cx - u, cy}, {cx + u * 0.7f, cy - u}, {cx + u * 0.7f, cy + u}, c);
        else if (has("Right")) dl->AddTriangleFilled({cx + u, cy}, {cx - u * 0.7f, cy - u}, {cx - u * 0.7f, cy + u}, c);
        else if (has("Accelerate")) dl->AddTriangleFilled({cx, cy - u}, {cx + u, cy + u * 0.7f}, {cx - u, cy + u * 0.7f}, c);
        else if (has("Brake")) dl->AddRectFilled({cx - u, cy - u * 0.35f}, {cx + u, cy + u * 0.35f}, c, 3 * k);
        else if (has("Pause")) {
            dl->AddRectFilled({cx - u * 0.7f, cy - u}, {cx - u * 0.2f, cy + u}, c);
            dl->AddRectFilled({cx + u * 0.2f, cy - u}, {cx + u * 0.7f, cy + u}, c);
        } else if (has("Sound")) {
            // A speaker, struck through when the sound is off.
            dl->AddRectFilled({cx - u, cy - u * 0.35f}, {cx - u * 0.45f, cy + u * 0.35f}, c);
            dl->AddTriangleFilled({cx - u * 0.6f, cy}, {cx + u * 0.3f, cy - u}, {cx + u * 0.3f, cy + u}, c);
            if (has("Off")) dl->AddLine({cx - u, cy + u}, {cx + u, cy - u}, IM_COL32(230, 60, 50, 255), 4 * k);
            else dl->AddCircle({cx + u * 0.3f, cy}, u * 0.8f, c, 16, 2 * k);
        } else if (has("Joystick")) {
            // The knob follows the finger holding it, as far as the ring.
            float kx = cx, ky = cy;
            if (e.held) {
                // The knob's centre goes at most 0.8u from the middle, and its radius is 0.6u, so
                // at full reach its edge just meets the ring at 1.4u. With u = 28, a finger 56
                // pixels to the right gives f = 22.4 / 56 = 0.4 and a knob 22.4 pixels out.
                const float dx = e.heldAt.x - cx, dy = e.heldAt.y - cy, d = std::hypot(dx, dy), reach = u * 0.8f;
                const float f = d > reach ? reach / d : 1;
                kx += dx * f;
                ky += dy * f;
            }
            dl->AddCircle({cx, cy}, u * 1.4f, c, 32, 3 * k);
            dl->AddCircleFilled({kx, ky}, u * 0.6f, c, 24);
        } else {
            return false;
        }
        return true;
    }

    // A map frame: the world under its camera seen from straight above, north (+z) up, each
    // solid as its footprint in its colour (higher things over lower ones), and an arrow where
    // the camera is, pointing the way the player's view looks.
    void MapFromAbove(ImDrawList* dl, const SceneView& scene, const PageElement& e, float k) {
        const float height = std::max(1.0f, e.mapEye.y);
        // From a camera 50 high with a view angle of 60 degrees, this is 50 x tan 30, about 28.9 m
        // to each side. The height counts from y = 0 and is at least 1, so the divisions below
        // stay finite.
        const float half = height * std::tan(e.mapFov * 0.5f * engine::Mathf::Deg2Rad);  // metres from centre to edge
        const ScreenRect& r = e.rect;
        const float inset = 4 * k;
        const ImVec2 a{r.x + inset, r.y + inset}, b{r.x + r.width - inset, r.y + r.height - inset};
        // Each axis has its own scale, so the square of ground seen by the camera fills the frame
        // even when the frame is not square.
        const float px = (b.x - a.x) / (2 * half), pz = (b.y - a.y) / (2 * half);  // pixels per metre
        auto toMap = [&](const engine::Vector3& w) {
            return ImVec2{(a.x + b.x) / 2 + (w.x - e.mapEye.x) * px, (a.y + b.y) / 2 - (w.z - e.mapEye.z) * pz};
        };
        // Everything up to the matching PopClipRect is cut to the frame; an early return in
        // between would leave the clip on for the pages drawn after it.
        dl->PushClipRect(a, b, true);
        dl->AddRectFilled(a, b, IM_COL32(70, 82, 70, 255));
        // The ground's lines every 10 m, so that the map moves as the player does.
        constexpr float kGrid = 10;
        // Starts at the multiple of 10 m at or below the left edge, so the lines stay fixed to the
        // world. With the camera at x = 23 and 28.9 m to each side, they run from -10 to 50.
        for (float gx = std::floor((e.mapEye.x - half) / kGrid) * kGrid; gx <= e.mapEye.x + half; gx += kGrid) {
            const float x = toMap({gx, 0, 0}).x;
            dl->AddLine({x, a.y}, {x, b.y}, IM_COL32(95, 110, 95, 255), std::max(1.0f, k));
        }
        for (float gz = std::floor((e.mapEye.z - half) / kGrid) * kGrid; gz <= e.mapEye.z + half; gz += kGrid) {
            const float y = toMap({0, 0, gz}).y;
            dl->AddLine({a.x, y}, {b.x, y}, IM_COL32(95, 110, 95, 255), std::max(1.0f, k));
        }
        struct Footprint {
            ImVec2 corners[4];
            float top;
            ImU32 color;
        };
        std::vector<Footprint> shapes;
        for (const render::DrawItem& item : scene.items) {
            if (item.ground || item.color.a <= 0.05f || item.shape == Shape::Mesh) continue;
            Footprint f{};
            f.top = -1e9f;
            float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
            // The top face of the unit box, put through the item's matrix, stands for the
            // footprint of spheres, capsules and wheels as well as boxes.
            const engine::Vector3 unit[4] = {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
            for (int c = 0; c < 4; ++c) {
                const engine::Vector3 w = item.model.Point(unit[c]);
                f.corners[c] = toMap(w);
                f.top = std::max(f.top, w.y);
                minX = std::min(minX, f.corners[c].x);
                maxX = std::max(maxX, f.corners[c].x);
                minY = std::min(minY, f.corners[c].y);
                maxY = std::max(maxY, f.corners[c].y);
            }
            if (maxX < a.x || minX > b.x || maxY < a.y || minY > b.y) continue;
            // Something over four times the map's size both ways would paint the whole map one
            // colour and hide the grid.
            if (maxX - minX > 4 * (b.x - a.x) && maxY - minY > 4 * (b.y - a.y)) continue;  // a floor under everything
            f.color = ToImColor(item.color, std::max(0.6f, item.color.a));
            shapes.push_back(f);
        }
        // Lowest tops first, so higher things are painted over lower ones.
        std::sort(shapes.begin(), shapes.end(), [](const Footprint& p, const Footprint& q) { return p.top < q.top; });
        for (const Footprint& f : shapes) dl->AddConvexPolyFilled(f.corners, 4, f.color);
        // Meshes (ramps, authored shapes) by their triangles from above.
        for (const render::DrawItem& item : scene.items)
            if (item.shape == Shape::Mesh && item.mesh && !item.ground && item.mesh->triangles.size() <= 3 * 4096) {
                // Goes over the footprints above whatever its height. A mesh of more than 4096
                // triangles is left out, as its triangles would be added to the draw list anew in
                // each frame.
                const auto& v = item.mesh->vertices;
                const ImU32 c = ToImColor(item.color);
                for (std::size_t i = 0; i + 2 < item.mesh->triangles.size(); i += 3) {
                    const int t[3] = {item.mesh->triangles[i], item.mesh->triangles[i + 1], item.mesh->triangles[i + 2]};
                    if (std::any_of(std::begin(t), std::end(t), [&v](int x) { return x < 0 || x >= static_cast<int>(v.size()); }))
                        continue;
                    dl->AddTriangleFilled(toMap(item.model.Point(v[static_cast<std::size_t>(t[0])])),
                                          toMap(item.model.Point(v[static_cast<std::size_t>(t[1])])),
                                          toMap(item.model.Point(v[static_cast<std::size_t>(t[2])])), c);
                }
            }
        const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
        // The goal: a ring where it is, or an arrow at the map's edge pointing its way.
        if (goal && goal->hasGoal) {
            const ImVec2 p = toMap(goal->goal);
            const ImU32 gold = IM_COL32(255, 214, 40, 255), dark = IM_COL32(20, 20, 20, 255);
            const float edge = 9 * k;
            // The ring is used only where it fits whole, 9 units in from the frame; nearer the
            // edge the arrow takes over.
            if (p.x >= a.x + edge && p.x <= b.x - edge && p.y >= a.y + edge && p.y <= b.y - edge) {
                dl->AddCircleFilled(p, 6 * k, gold, 20);
                dl->AddCircle(p, 6 * k, dark, 20, std::max(1.0f, 1.5f * k));
            } else {
                const float dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy);
                if (d > 1e-3f) {
                    const float ux = dx / d, uy = dy / d;
                    const float hx = (b.x - a.x) / 2 - edge, hy = (b.y - a.y) / 2 - edge;
                    // How far along the direction the first side of the inner frame is met. With
                    // 91 pixels to each side and the direction (0.6, 0.8), the sides are met after
                    // 151.7 and 113.75, so the arrow sits at (68.25, 91) from the centre. A
                    // direction along one axis never meets the other pair, hence FLT_MAX.
                    const float t = std::min(std::fabs(ux) > 1e-6f ? hx / std::fabs(ux) : FLT_MAX,
                                             std::fabs(uy) > 1e-6f ? hy / std::fabs(uy) : FLT_MAX);
                    Arrowhead(dl, {c.x + ux * t, c.y + uy * t}, ux, uy, 9 * k, gold, dark, std::max(1.0f, k));
                }
            }
        }
        // The player's place and heading (the drawn view's forward, flattened).
        const auto [fx, fz] = Heading(scene.view);
        // North is up on the map while y runs down on the screen, hence the minus on z. The map is
        // centred on its camera, so the arrow goes in the middle.
        Arrowhead(dl, c, fx, -fz, 9 * k, IM_COL32(255, 255, 255, 255), IM_COL32(20, 20, 20, 255), std::max(1.0f, k));
        dl->PopClipRect();
    }

    // Paints the elements in list order, so later ones land on top, the order the hit tests go by
    // as well. It expects Draw to have set `goal` for the map and leaves `measuring` on the last
    // element drawn, which Draw clears.
    void DrawPages(ImDrawList* dl, const SceneView& scene, const PageView& pages) {
        const float k = pages.scale;
        const float fontSize = std::max(11.0f, 18 * k);
        for (const PageElement& e : pages.elements) {
            if (e.covered) continue;
            measuring = &e;
            const ImVec2 a{e.rect.x, e.rect.y}, b{e.rect.x + e.rect.width, e.rect.y + e.rect.height};
            const ImU32 textColor = IM_COL32(255, 255, 255, 255);
            switch (e.kind) {
                case ElementKind::Panel:
                    if (e.color.a > 0) dl->AddRectFilled(a, b, ToImColor(e.color));
                    CenteredText(dl, font, fontSize, e.rect, e.text, textColor);
                    break;
                case ElementKind::Picture: {
                    // Pictures here are named sprites without pixels: a framed plate (lit while a
                    // finger or the mouse holds it).
                    const engine::Color plate = Multiply(
                        e.held ? engine::Color{0.30f, 0.36f, 0.48f, 0.92f} : engine::Color{0.12f, 0.14f, 0.19f, 0.82f}, e.color);
                    dl->AddRectFilled(a, b, ToImColor(plate), 10 * k);
                    dl->AddRect(a, b, IM_COL32(255, 255, 255, 70), 10 * k, 0, std::max(1.0f, 2 * k));
                    // A bar from the left edge over the plate: a fill of 0.25 on a plate 200
                    // pixels wide covers 50. A full image shows no bar at all.
                    if (e.fill < 1) {
                        const ImVec2 fillEnd{a.x + (b.x - a.x) * std::clamp(e.fill, 0.0f, 1.0f), b.y};
                        dl->AddRectFilled(a, fillEnd, IM_COL32(255, 200, 60, 120), 10 * k);
                    }
                    if (e.mapFov > 0) MapFromAbove(dl, scene, e, k);
                    // The first that applies is drawn: the vehicle, the text, the title, then a
                    // sign. A picture that frames shown children gets neither title nor sign,
                    // which would lie behind or across them.
                    if (e.vehicle) VehicleSide(dl, e.rect, *e.vehicle, k);
                    else if (!e.text.empty()) CenteredText(dl, font, fontSize, e.rect, e.text, textColor);
                    else if (e.sprite == "Title" && !e.holdsContent)
                        CenteredText(dl, bigFont, 56 * k, e.rect, "STUNTLINE", IM_COL32(255, 190, 60, 255));
                    else if (!e.holdsContent && !e.vehicle) Glyph(dl, e, k);
                    break;
                }
                case ElementKind::Button: {
                    const engine::Color base =
                        e.interactable ? engine::Color{0.96f, 0.55f, 0.12f, 1} : engine::Color{0.45f, 0.45f, 0.48f, 1};
                    // The element's own colour tints the base, so a white element shows the base
                    // unchanged, and its alpha fades the button.
                    const engine::Color c = Multiply(base, e.color);
                    const engine::Color top{std::min(1.0f, c.r * 1.15f), std::min(1.0f, c.g * 1.15f), std::min(1.0f, c.b * 1.15f),
                                            c.a};
                    dl->AddRectFilled(a, b, ToImColor(c), 12 * k);
                    dl->AddRectFilled(a, {b.x, (a.y + b.y) / 2}, ToImColor(top), 12 * k, ImDrawFlags_RoundCornersTop);
                    dl->AddRect(a, b, IM_COL32(60, 30, 0, 200), 12 * k, 0, std::max(1.0f, 2 * k));
                    // Glyph is called for its drawing as much as for its answer. A button with a
                    // text shows that; one without tries a sign, and only if there is none does it
                    // show its object's name made readable. One that frames children shows
                    // neither.
                    if (!e.text.empty() || (!e.holdsContent && !Glyph(dl, e, k)))
                        CenteredText(dl, font, fontSize, e.rect, e.text.empty() ? Prettify(e.name) : e.text,
                                     e.interactable ? textColor : IM_COL32(220, 220, 220, 200));
                    break;
                }
                case ElementKind::Text: CenteredText(dl, font, fontSize, e.rect, e.text, ToImColor(e.color)); break;
                case ElementKind::Toggle: {
                    // A tick box: green with a tick when on, an empty frame when off.
                    dl->AddRectFilled(a, b, e.on ? IM_COL32(60, 170, 70, 255) : IM_COL32(30, 34, 44, 230), 6 * k);
                    dl->AddRect(a, b, IM_COL32(255, 255, 255, 200), 6 * k, 0, std::max(1.0f, 2 * k));
                    if (e.on) {
                        const float wdt = b.x - a.x, hgt = b.y - a.y;
                        const ImVec2 tick[3] = {{a.x + wdt * 0.22f, a.y + hgt * 0.52f},
                                                {a.x + wdt * 0.42f, a.y + hgt * 0.72f},
                                                {a.x + wdt * 0.78f, a.y + hgt * 0.28f}};
                        dl->AddPolyline(tick, 3, IM_COL32(255, 255, 255, 255), 0, std::max(2.0f, 4 * k));
                    }
                    if (!e.text.empty())
                        dl->AddText(font, fontSize, {b.x + 8 * k, a.y + (b.y - a.y - fontSize) / 2}, textColor, e.text.c_str());
                    break;
                }
                case ElementKind::Dropdown: {
                    dl->AddRectFilled(a, b, IM_COL32(28, 32, 42, 235), 6 * k);
                    dl->AddRect(a, b, IM_COL32(255, 255, 255, 120), 6 * k);
                    // The text's box stops 24 units short of the field's right end, so a long
                    // choice wraps or shrinks before it reaches the arrow.
                    CenteredText(dl, font, fontSize, {e.rect.x, e.rect.y, e.rect.width - 24 * k, e.rect.height}, e.text,
                                 textColor);
                    const float cx = b.x - 16 * k, cy = (a.y + b.y) / 2;
                    dl->AddTriangleFilled({cx - 6 * k, cy - 3 * k}, {cx + 6 * k, cy - 3 * k}, {cx, cy + 5 * k}, textColor);
                    break;
                }
            }
        }
    }

    // The signs and plates of the world where the camera sees them. They stand behind the pages:
    // none is drawn while a page is in front, nor where it would run into a page's text or
    // button (a countdown, a caption). One that would sit under a box of the HUD (the pointer to
    // a mission's marker is at the top, where the marker's own sign often is) goes just below it,
    // with a tick to the place it names.
    void DrawLabels(ImDrawList* dl, const SceneView& scene, const PageView& pages, const Hud& hud, int w, int h) {
        if (pages.PageInFront()) return;
        const Mat4 vp = scene.projection * scene.view;
        const auto hudBoxes = hudLayout.Boxes(hud);
        const float gap = kHudGap * static_cast<float>(h) / 720.0f;
        auto underHud = [&](const ScreenRect& box) -> const ScreenRect* {
            for (const auto& [what, b] : hudBoxes)
                if (Overlap(box, b, gap)) return &b;
            return nullptr;
        };
        for (const WorldLabel& l : scene.labels) {
            float clipW = 0;
            const engine::Vector3 ndc = vp.Project(l.position, &clipW);
            // A point behind the camera would come out mirrored onto the screen, so only positive
            // w counts. The limit of 1.1 keeps labels whose centre is just off the edge, as part
            // of their text may still show.
            if (clipW <= 0.1f || std::fabs(ndc.x) > 1.1f || std::fabs(ndc.y) > 1.1f) continue;
            const float x = (ndc.x + 1) / 2 * static_cast<float>(w), y = (1 - ndc.y) / 2 * static_cast<float>(h);
            // Shrinks with distance between fixed limits: 20 pixels at 30 m, 34 for anything
            // nearer than about 18 m, and 11 from about 55 m on.
            const float size = std::clamp(600.0f / std::max(l.distance, 1.0f), 11.0f, 34.0f);
            const ImVec2 extent = bigFont->CalcTextSizeA(size, FLT_MAX, 0, l.text.c_str());
            ImVec2 at{x - extent.x / 2, y - extent.y / 2};
            ScreenRect box{at.x - 6, at.y - 3, extent.x + 12, extent.y + 6};
            bool moved = false;
            // Going below one box can bring the label under another, so it is tried again, at most
            // four times and downwards only. The test after the loop drops a label that is still
            // not clear.
            for (int tries = 0; tries < 4; ++tries) {
                const ScreenRect* in = underHud(box);
                if (!in) break;
                box.y = in->y + in->height + gap;
                moved = true;
            }
            at.y = box.y + 3;
            if (box.y + box.height > static_cast<float>(h) || underHud(box) || ClashWith(pages, box, 0)) continue;
            // Recorded only once the label is sure to be drawn, so OverlayFaults judges what is
            // really on the screen.
            drawnBoxes.push_back({"the floating label \"" + l.text + "\"", box});
            if (moved && y < box.y)
                dl->AddTriangleFilled({x, std::max(y, box.y - gap)}, {x - 6, box.y}, {x + 6, box.y}, IM_COL32(20, 20, 30, 150));
            dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(20, 20, 30, 150), 4);
            dl->AddText(bigFont, size, at, IM_COL32(255, 230, 90, 255), l.text.c_str());
        }
    }

    // A rounded card with a title and a message, centred on the screen.
    void Card(ImDrawList* dl, const ScreenRect& box, float k, const std::string& title, const std::string& message) {
        dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(250, 250, 250, 255), 10 * k);
        dl->AddText(bigFont, 26 * k, {box.x + 24 * k, box.y + 18 * k}, IM_COL32(20, 20, 20, 255), title.c_str());
        // The message wraps at the card's width less a margin of 24 units on each side; the title
        // above it is one line and does not wrap.
        dl->AddText(font, std::max(12.0f, 18 * k), {box.x + 24 * k, box.y + 64 * k}, IM_COL32(50, 50, 50, 255), message.c_str(),
                    nullptr, box.width - 48 * k);
    }

    void OverlayButtonsOf(ImDrawList* dl, const std::vector<OverlayButton>& buttons, float k) {
        for (const OverlayButton& b : buttons) {
            dl->AddRectFilled({b.rect.x, b.rect.y}, {b.rect.x + b.rect.width, b.rect.y + b.rect.height},
                              IM_COL32(0, 128, 118, 255), 6 * k);
            CenteredText(dl, font, std::max(12.0f, 18 * k), b.rect, b.caption, IM_COL32(255, 255, 255, 255));
        }
    }

    // A box of the HUD at `want`, moved down (then right) past the page elements it would run
    // into or come too near; the first free place is taken.
    static ScreenRect FreePlace(const PageView& pages, ScreenRect want, float gap) {
        const auto w = static_cast<float>(pages.width), h = static_cast<float>(pages.height);
        const ScreenRect first = want;
        for (int tries = 0; tries < 24; ++tries) {
            const PageElement* in = ClashWith(pages, want, gap);
            if (!in) return want;
            want.y = in->rect.y + in->rect.height + gap;
            if (want.y + want.height > h / 2) {
                want.y = first.y;
                // The larger of the two keeps the search moving to the right; stepping back to a
                // narrower element could send it round in circles.
                want.x = std::max(want.x, in->rect.x + in->rect.width + gap);
            }
            if (want.x + want.width > w) return first;
        }
        return first;
    }

    // Where this frame's HUD boxes go (the floating labels keep clear of them), and their texts.
    struct HudLayout {
        bool pointer = false;  // the pointer to the goal, at the top of the screen
        ScreenRect pointerBox;
        std::string pointerText;
        float bearing = 0;  // radians from where the view looks, positive to the right
        bool mark = false;  // the mark over the goal: a chevron pointing down at it
        ImVec2 markAt;
        ScreenRect markBox;
        bool speed = false;
        ScreenRect speedBox;
        std::string cashText;  // "" for none
        ScreenRect cashBox;
        ScreenRect promptBox;  // with a prompt
        ImVec2 promptAt;
        // Pass the Hud the layout was made from: whether there is a prompt is read from it and not
        // stored here. The names' common start is what OverlayFaults looks for.
        [[nodiscard]] std::vector<std::pair<const char*, ScreenRect>> Boxes(const Hud& hud) const {
            std::vector<std::pair<const char*, ScreenRect>> out;
            if (pointer) out.emplace_back("the HUD's pointer", pointerBox);
            if (mark) out.emplace_back("the HUD's mark over the goal", markBox);
            if (speed) out.emplace_back("the HUD's speed", speedBox);
            if (!cashText.empty()) out.emplace_back("the HUD's cash", cashBox);
            if (!hud.prompt.empty()) out.emplace_back("the HUD's prompt", promptBox);
            return out;
        }
    };
    HudLayout hudLayout;

    HudLayout LayOutHud(const Hud& hud, const SceneView& scene, const PageView& pages, int w, int h) const {
        HudLayout l;
        if (!hud.shown) return l;
        const float k = static_cast<float>(h) / 720.0f;
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        if (hud.hasGoal && scene.hasCamera && !pages.PageInFront()) {
            // An arrow turned the way to go from where the camera looks (up is straight ahead),
            // the goal's name and its distance.
            const float dx = hud.goal.x - scene.eye.x, dz = hud.goal.z - scene.eye.z;
            const auto [fx, fz] = Heading(scene.view);
            l.pointer = true;
            // The cross and dot product of the way to the goal and the way the view looks. Looking
            // north (0, 1) at a goal 10 m east, this is atan2(10, 0), a quarter turn to the right.
            l.bearing = std::atan2(dx * fz - dz * fx, dx * fx + dz * fz);
            // The distance is level, without the difference in height: a goal 30 m east and 40 m
            // north reads "50 m".
            l.pointerText = hud.goalName + "  " + std::to_string(static_cast<long>(std::lround(std::hypot(dx, dz)))) + " m";
            const ImVec2 extent = bigFont->CalcTextSizeA(22 * k, FLT_MAX, 0, l.pointerText.c_str());
            // The 62 units beside the text hold the arrow: DrawHud centres it at 26 and starts the
            // text at 50, which leaves 12 at the right end. The three numbers have to be changed
            // together.
            const float boxW = extent.x + 62 * k, boxH = std::max(extent.y, 34 * k) + 10 * k;
            l.pointerBox = FreePlace(pages, {fw / 2 - boxW / 2, 14 * k, boxW, boxH}, kHudGap * k);
            // The mark: 2.5 m over the goal, where that is on the screen and clear of the pages.
            float clipW = 0;
            const engine::Vector3 ndc = (scene.projection * scene.view).Project(hud.goal + engine::Vector3{0, 2.5f, 0}, &clipW);
            if (hud.markGoal && clipW > 0.1f && std::fabs(ndc.x) < 0.95f && std::fabs(ndc.y) < 0.95f) {
                l.markAt = {(ndc.x + 1) / 2 * fw, (1 - ndc.y) / 2 * fh};
                const float s = 16 * k;
                l.markBox = {l.markAt.x - s, l.markAt.y - 2 * s, 2 * s, 2 * s};
                // Unlike the pointer, the mark is dropped and not moved when something is in its
                // way, since anywhere else it would point at the wrong place.
                l.mark = !ClashWith(pages, l.markBox, 0) && !Overlap(l.markBox, l.pointerBox, kHudGap * k);
            }
        }
        if (hud.driving) {
            // The speed between the steering and the pedal pads, in large figures.
            l.speed = true;
            l.speedBox = {fw / 2 - 90 * k, fh - 112 * k, 180 * k, 92 * k};
        }
        if (!hud.cash.empty()) {
            l.cashText = "$ " + hud.cash;
            const ImVec2 extent = bigFont->CalcTextSizeA(24 * k, FLT_MAX, 0, l.cashText.c_str());
            l.cashBox = FreePlace(pages, {16 * k, 14 * k, extent.x + 16 * k, extent.y + 8 * k}, kHudGap * k);
        }
        if (!hud.prompt.empty()) {
            const ImVec2 extent = bigFont->CalcTextSizeA(20 * k, FLT_MAX, 0, hud.prompt.c_str());
            // The prompt sits above the rectangle it belongs to; one without a size means there is
            // none, and the prompt goes to the middle of the screen at 0.7 of its height. At 720
            // pixels with text 20 high, the text's top is 504 - 20 - 22 = 462.
            const float cx = hud.promptAt.width > 0 ? hud.promptAt.centerX() : fw / 2;
            const float top = (hud.promptAt.height > 0 ? hud.promptAt.y : fh * 0.7f) - extent.y - 22 * k;
            l.promptAt = {cx - extent.x / 2, top};
            l.promptBox = {cx - extent.x / 2 - 14 * k, top - 6 * k, extent.x + 28 * k, extent.y + 12 * k};
        }
        return l;
    }

    // Paints what LayOutHud placed and decides no position of its own. The font sizes 22, 24 and
    // 20 repeat the ones measured there; changing one here alone would let the text outgrow its
    // box.
    void DrawHud(ImDrawList* dl, const Hud& hud, int h) {
        const HudLayout& l = hudLayout;
        const float k = static_cast<float>(h) / 720.0f;
        for (const auto& [what, box] : l.Boxes(hud)) drawnBoxes.push_back({what, box});
        if (l.pointer) {
            const ScreenRect& box = l.pointerBox;
            const float size = 22 * k;
            const ImVec2 extent = bigFont->CalcTextSizeA(size, FLT_MAX, 0, l.pointerText.c_str());
            dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(10, 12, 18, 180), 10 * k);
            // A bearing of 0 gives (0, -1), straight up on the screen, and a quarter turn to the
            // right gives (1, 0).
            PointerArrow(dl, {box.x + 26 * k, box.y + box.height / 2}, std::sin(l.bearing), -std::cos(l.bearing), 15 * k,
                         IM_COL32(255, 214, 40, 255));
            dl->AddText(bigFont, size, {box.x + 50 * k, box.y + (box.height - extent.y) / 2}, IM_COL32(255, 230, 90, 255),
                        l.pointerText.c_str());
        }
        if (l.mark) {
            // A gold chevron over the goal, its tip at the goal's place 2.5 m up, outlined dark.
            const float s = 16 * k;
            const ImVec2 tip = l.markAt, left{tip.x - s, tip.y - 1.6f * s}, right{tip.x + s, tip.y - 1.6f * s},
                         notch{tip.x, tip.y - 0.9f * s};
            dl->AddTriangleFilled(tip, left, notch, IM_COL32(255, 214, 40, 255));
            dl->AddTriangleFilled(tip, notch, right, IM_COL32(255, 214, 40, 255));
            const ImVec2 outline[4] = {tip, left, notch, right};
            dl->AddPolyline(outline, 4, IM_COL32(20, 20, 20, 230), ImDrawFlags_Closed, std::max(1.0f, 2 * k));
        }
        if (l.speed) {
            const ScreenRect& box = l.speedBox;
            dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(10, 12, 18, 170), 14 * k);
            CenteredText(dl, bigFont, 50 * k, {box.x, box.y + 4 * k, box.width, 58 * k}, std::to_string(hud.speedKmh),
                         IM_COL32(255, 255, 255, 255));
            CenteredText(dl, font, 17 * k, {box.x, box.y + 60 * k, box.width, 26 * k}, "KM/H   " + hud.gear,
                         IM_COL32(255, 210, 80, 255));
        }
        if (!l.cashText.empty()) {
            const ScreenRect& box = l.cashBox;
            dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(10, 12, 18, 170), 10 * k);
            dl->AddText(bigFont, 24 * k, {box.x + 8 * k, box.y + 4 * k}, IM_COL32(120, 230, 120, 255), l.cashText.c_str());
        }
        if (!hud.prompt.empty()) {
            const ScreenRect& box = l.promptBox;
            dl->AddRectFilled({box.x, box.y}, {box.x + box.width, box.y + box.height}, IM_COL32(10, 12, 18, 190), 8 * k);
            dl->AddText(bigFont, 20 * k, l.promptAt, IM_COL32(255, 255, 255, 255), hud.prompt.c_str());
        }
    }

    // Paints from the back to the front: HUD, adverts, toasts, exit page, dialogs, their buttons,
    // the loading ring, the caption, the focus ring, the hint and the status. Moving a block
    // changes what hides what.
    void DrawOverlay(ImDrawList* dl, const Overlay& o, int w, int h) {
        const float k = static_cast<float>(h) / 720.0f;
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        const float fontSize = std::max(12.0f, 18 * k);
        if (o.hud.shown) DrawHud(dl, o.hud, h);
        for (const AdvertCard& a : o.adverts) {
            // A full-screen advert: the network's card over everything the game shows.
            dl->AddRectFilled({0, 0}, {fw, fh}, IM_COL32(16, 18, 26, 255));
            const ScreenRect card{fw / 2 - 300 * k, fh / 2 - 170 * k, 600 * k, 340 * k};
            dl->AddRectFilled({card.x, card.y}, {card.x + card.width, card.y + card.height}, IM_COL32(46, 92, 200, 255), 14 * k);
            CenteredText(dl, bigFont, 40 * k, {card.x, card.y + 30 * k, card.width, 60 * k}, a.network,
                         IM_COL32(255, 255, 255, 255));
            std::string kind = a.what;
            if (!kind.empty()) kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
            CenteredText(dl, font, 24 * k, {card.x, card.y + 110 * k, card.width, 40 * k}, kind + " advert",
                         IM_COL32(230, 236, 255, 255));
            // Rounded up, so the last 0.2 s still read "1 s" and 0 shows only when the time is up;
            // a negative rest counts as 0.
            const int left = static_cast<int>(std::ceil(std::max(0.0, a.secondsLeft)));
            CenteredText(dl, bigFont, 30 * k, {card.x, card.y + 200 * k, card.width, 50 * k},
                         "ends in " + std::to_string(left) + " s", IM_COL32(255, 220, 90, 255));
            CenteredText(dl, font, 16 * k, {card.x, card.y + 280 * k, card.width, 30 * k}, "Advertisement",
                         IM_COL32(200, 210, 235, 200));
        }
        float y = fh - 110 * k;
        // Goes from the last toast to the first, so the last one sits lowest and each earlier one
        // is stacked above it by its own height and a margin.
        for (auto it = o.toasts.rbegin(); it != o.toasts.rend(); ++it) {
            const ImVec2 extent = font->CalcTextSizeA(fontSize, FLT_MAX, 0, it->c_str());
            const float x = (fw - extent.x) / 2;
            dl->AddRectFilled({x - 18 * k, y - 10 * k}, {x + extent.x + 18 * k, y + extent.y + 10 * k}, IM_COL32(40, 40, 40, 225),
                              20 * k);
            dl->AddText(font, fontSize, {x, y}, IM_COL32(255, 255, 255, 255), it->c_str());
            y -= extent.y + 30 * k;
        }
        if (o.exitPage) {
            dl->AddRectFilled({0, 0}, {fw, fh}, IM_COL32(0, 0, 0, 150));
            Card(dl, ExitPageBox(w, h), k, "Leaving already?", "Thanks for playing. Rate the game, or stay for one more run.");
        }
        for (const DialogBox& d : o.dialogs) {
            // Each dialog dims all that lies under it, earlier dialogs included, and its card
            // covers theirs because all share one rectangle.
            dl->AddRectFilled({0, 0}, {fw, fh}, IM_COL32(0, 0, 0, 110));
            Card(dl, DialogBoxRect(w, h), k, d.title, d.message);
        }
        // After the cards, so the buttons lie on them. Under an advert the list is empty, and no
        // button shows through.
        OverlayButtonsOf(dl, OverlayButtons(o, w, h), k);
        if (o.loading) {
            dl->AddRectFilled({0, 0}, {fw, fh}, IM_COL32(0, 0, 0, 120));
            // One turn takes 60 frames, so the ring turns faster at a higher frame rate; frame 15
            // is a quarter turn. The arc of 4.5 radians leaves a gap that makes the turning
            // visible.
            const float t = static_cast<float>(frame % 60) / 60.0f * 2 * engine::Mathf::PI;
            const ImVec2 c{fw / 2, fh / 2};
            dl->PathArcTo(c, 30 * k, t, t + 4.5f, 24);
            dl->PathStroke(IM_COL32(255, 255, 255, 230), 0, 6 * k);
        }
        if (!o.caption.empty()) {
            const float size = 40 * k;
            const ImVec2 extent = bigFont->CalcTextSizeA(size, FLT_MAX, 0, o.caption.c_str());
            dl->AddRectFilled({0, fh - extent.y - 24 * k}, {fw, fh}, IM_COL32(0, 0, 0, 170));
            dl->AddText(bigFont, size, {20 * k, fh - extent.y - 12 * k}, IM_COL32(255, 255, 255, 255), o.caption.c_str());
        }
        if (o.focus && !o.Covers()) {
            // The keyboard's focus: a bright ring just outside the button.
            const ScreenRect& f = *o.focus;
            const float out = 4 * k;
            // The wide dark stroke goes first and the narrower bright one on top of it, so the
            // ring has a dark rim on both sides and stands out on light pages too.
            dl->AddRect({f.x - out, f.y - out}, {f.x + f.width + out, f.y + f.height + out}, IM_COL32(20, 20, 30, 230), 14 * k, 0,
                        6 * k);
            dl->AddRect({f.x - out, f.y - out}, {f.x + f.width + out, f.y + f.height + out}, IM_COL32(120, 235, 255, 255), 14 * k,
                        0, 3 * k);
        }
        if (!o.hint.empty()) {
            const float size = std::max(11.0f, 15 * k);
            const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, o.hint.c_str());
            const ImVec2 at{(fw - extent.x) / 2, fh - extent.y - 6 * k};
            dl->AddRectFilled({at.x - 10, at.y - 4}, {at.x + extent.x + 10, at.y + extent.y + 4}, IM_COL32(0, 0, 0, 140), 6);
            dl->AddText(font, size, at, IM_COL32(230, 230, 230, 255), o.hint.c_str());
        }
        if (!o.status.empty()) {
            const float size = std::max(11.0f, 15 * k);
            const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, o.status.c_str());
            dl->AddRectFilled({4, 4}, {extent.x + 16, extent.y + 12}, IM_COL32(0, 0, 0, 170), 4);
            dl->AddText(font, size, {10, 8}, IM_COL32(140, 255, 140, 255), o.status.c_str());
        }
    }
};

Renderer::Renderer(Surface& surface) : impl_(std::make_unique<Impl>(surface)) {}
// Defined here and not in the header because unique_ptr has to see the whole Impl to delete it.
Renderer::~Renderer() = default;

const std::vector<std::string>& Renderer::TextFaults() const { return impl_->textFaults; }
const RenderStats& Renderer::Stats() const { return impl_->stats; }
void Renderer::SetShadowMap(bool on) { impl_->shadowsOn = on; }
// Whether shadows are really drawn from the map: asked for, and supported by this OpenGL. It can
// be false right after SetShadowMap(true).
bool Renderer::ShadowMap() const { return impl_->shadowsOn && impl_->shadowFbo != 0; }

// Judges the boxes recorded by the last Draw, so it should be given the pages of that same frame.
// A box of the HUD has to keep its distance from the pages, while a floating label only must not
// overlap them.
std::vector<std::string> Renderer::OverlayFaults(const PageView& pages) const {
    std::vector<std::string> faults;
    const float gap = kHudGap * pages.scale;
    for (const Impl::DrawnBox& b : impl_->drawnBoxes) {
        if (const PageElement* e = ClashWith(pages, b.rect, b.what.starts_with("the HUD") ? gap : 0))
            faults.push_back(b.what + " runs into " + Describe(*e));
        // A floating label under a box of the HUD is hidden by it.
        if (b.what.starts_with("the floating label"))
            for (const Impl::DrawnBox& hud : impl_->drawnBoxes)
                if (hud.what.starts_with("the HUD") && Overlap(b.rect, hud.rect, 0))
                    faults.push_back(b.what + " runs into " + hud.what);
    }
    return faults;
}

std::vector<std::pair<std::string, ScreenRect>> Renderer::OverlayBoxes() const {
    std::vector<std::pair<std::string, ScreenRect>> boxes;
    for (const Impl::DrawnBox& b : impl_->drawnBoxes) boxes.emplace_back(b.what, b.rect);
    return boxes;
}

// The pointer must be to an SDL_Event; taking it as void keeps SDL's types out of the interface.
// ImGui's calls work on the current context, so this renderer's is selected first.
void Renderer::ProcessEvent(const void* sdlEvent) {
    ImGui::SetCurrentContext(impl_->imgui);
    ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(sdlEvent));
}

void Renderer::Draw(const SceneView& scene, const PageView& pages, const Overlay& overlay) {
    Impl& r = *impl_;
    // Raised before anything is drawn: the new number makes each program reload its values at its
    // first use in this frame.
    ++r.frame;
    r.stats = {};
    const int w = r.surface.width(), h = r.surface.height();
    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);  // authored meshes come with either winding
    glClearColor(0.06f, 0.07f, 0.09f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (scene.hasCamera) r.DrawWorld(scene, w, h);

    ImGui::SetCurrentContext(r.imgui);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The SDL backend has just filled in the window's size in desktop units. It is replaced with
    // the drawable's pixels so that the pages' rectangles are drawn one to one, and this must
    // happen before ImGui::NewFrame, which reads it.
    io.DisplaySize = {static_cast<float>(w), static_cast<float>(h)};
    io.DisplayFramebufferScale = {1, 1};
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    r.textFaults.clear();
    r.drawnBoxes.clear();
    // Needs the fonts and comes before the labels, which avoid these boxes; the HUD itself is
    // painted last, in the foreground list over the pages.
    r.hudLayout = r.LayOutHud(overlay.hud, scene, pages, w, h);
    if (scene.hasCamera) r.DrawLabels(dl, scene, pages, overlay.hud, w, h);
    r.goal = overlay.hud.shown ? &overlay.hud : nullptr;
    r.DrawPages(dl, scene, pages);
    r.goal = nullptr;
    // From here on texts are the overlay's own; left set, a card's caption that does not fit would
    // be blamed on the last page element.
    r.measuring = nullptr;
    r.DrawOverlay(ImGui::GetForegroundDrawList(), overlay, w, h);
    ImGui::Render();
    // The frame is now complete in the back buffer; the caller still has to present it or read it
    // back.
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Meshes no collider has shown for a while go (scenes change).
    if (r.frame % 600 == 0)
        for (auto it = r.meshes.begin(); it != r.meshes.end();) {
            // With a look every 600 frames and a limit of 600, an unused mesh goes between 601 and
            // 1200 frames after its last use.
            if (r.frame - it->second.lastUsed > 600) {
                // Has to come before the erase: GpuMesh frees nothing by itself, and its OpenGL
                // names would be lost with the entry.
                Release(it->second);
                it = r.meshes.erase(it);
            } else {
                ++it;
            }
        }
}

}  // namespace render
