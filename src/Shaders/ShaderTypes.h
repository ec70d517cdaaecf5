// The GPU-facing records that the compositor hands to "compositor_fragment",
// byte for byte as the shader reads them (std140 uniform blocks), and the
// texture and block slots the shader functions expect.
//
// The layouts are fixed: the compositor packs these records for every frame
// and the shader declares the same members at the same offsets. The
// static_asserts below hold the C++ side; the GL tests compare the offsets the
// driver reports with the tables at the end of this file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Shaders {

// Two and four floats with the alignment std140 gives vec2 and vec4.
struct alignas(8) Float2 {
    // The zero defaults mean a record created without values holds zeros instead of leftover
    // memory. The alignment also decides where a member starts: a Float2 that follows a lone float
    // at offset 160 goes to 168, not 164.
    float x = 0;
    float y = 0;
};
struct alignas(16) Float4 {
    // The 16-byte alignment passes to any struct that holds a Float4: its size is rounded up to a
    // multiple of 16, which is also the rule std140 applies to the stride of an array of
    // structures.
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

// One frame's parameters (432 bytes). Positions are pixels of the output frame
// with the origin at its top-left corner unless the comment says otherwise.
struct CompositorUniforms {
    // The order of the members is the layout. Scalars and pairs are grouped so that every Float4
    // begins on a multiple of 16. After moving, inserting or retyping a member, change the
    // shader's block, the offset checks and the field table to match.
    Float2 outputSize;
    Float2 screenSize;
    // Here y counts upwards from the bottom edge. To get the top edge counted downwards, subtract
    // both y and the height from the frame height: in a frame 1080 pixels high, y 100 and height
    // 800 give 1080 - 100 - 800 = 180.
    Float4 screenRect; // x, y, width, height in frame coordinates (bottom-left origin)
    // Fractions of the screen texture, not pixels, so the values do not depend on its resolution.
    Float4 cropRect; // normalised, top-left origin
    float screenCornerRadius = 0;
    std::int32_t backgroundType = 0; // 0 none, 1 solid, 2 gradient, 3 image
    float gradientAngle = 0; // radians
    // Fills bytes 60 to 63 so that solidColor starts at 64. The compiler would leave the same gap
    // unasked, but a named word has a defined value and can be listed in the field table.
    std::uint32_t reserved0 = 0;
    Float4 solidColor;
    Float4 gradientStart;
    Float4 gradientEnd;
    Float2 backgroundUVScale;
    Float2 backgroundUVOffset;
    // Flags are 32-bit integers because std140 gives every scalar four bytes; a C++ bool normally
    // takes one and would not fill the slot the shader reads.
    std::int32_t zoomEnabled = 0;
    // Distances from the zoom centre are divided by this, so the neutral value is 1 and it must
    // not be 0.
    float zoomScale = 1;
    Float2 zoomCenter;
    std::int32_t clickActive = 0;
    std::int32_t clickStyle = 0;
    float clickInnerRadius = 0;
    float clickOuterRadius = 0;
    float clickProgress = 0;
    // clickProgress ends at byte 164, but a vec2 must start on a multiple of 8; this word carries
    // clickPosition to 168.
    std::uint32_t reserved1 = 0;
    Float2 clickPosition;
    std::int32_t cursorEnabled = 0;
    std::uint32_t reserved2 = 0;
    Float2 cursorPosition;
    Float2 cursorSize;
    Float2 cursorHotspot;
    std::int32_t cameraEnabled = 0;
    float cameraCornerRadius = 0;
    std::int32_t cameraMaskShape = 0; // 0 rounded rectangle, 1 circle, 2 square, 3 portrait
    // Fill codes are not interchangeable between members: 2 is a gradient here and in
    // backgroundType, but a blur in AnnotationData's fillType.
    std::int32_t cameraFillType = 0; // 0 none, 1 solid, 2 gradient
    Float4 cameraRect;
    Float4 cameraInnerRect;
    Float4 cameraSolidColor;
    Float4 cameraGradientStart;
    Float4 cameraGradientEnd;
    float cameraGradientAngle = 0;
    std::uint32_t reserved3 = 0;
    Float2 cameraFaceCenter;
    std::int32_t cameraBackgroundActive = 0;
    std::int32_t cameraBackgroundTransparent = 0;
    float cameraBackgroundBlur = 0;
    // Must stay within 0 to kMaxAnnotations, the length of the array in AnnotationBlock. Records
    // at or beyond this index are not part of the frame.
    std::int32_t annotationCount = 0;
    std::int32_t hasTextAnnotations = 0;
    std::int32_t hasBlurAnnotations = 0;
    float screenShadowRadius = 0;
    float screenShadowOpacity = 0;
    // One vec2, where the screen's shadow uses two separate floats. Both forms take eight bytes,
    // but the shader addresses them by different names and types, so neither can be swapped for
    // the other on the C++ side alone.
    Float2 cameraShadow; // radius, opacity
    std::int32_t hasSubtitle = 0;
    std::uint32_t reserved4 = 0;
    Float4 subtitleRect;
    std::int32_t hasKeystrokes = 0;
    // The flag before this ends at byte 388 and a vec4 needs a multiple of 16, so three words are
    // needed to bring keystrokeRect to 400. They stay separate members, not an array of three,
    // which std140 would spread over 48 bytes.
    std::uint32_t reserved5 = 0;
    std::uint32_t reserved6 = 0;
    std::uint32_t reserved7 = 0;
    Float4 keystrokeRect;
    std::int32_t showZoomTarget = 0;
    std::uint32_t reserved8 = 0;
    // Ends at byte 432, which is 27 times 16, so the record needs no padding after it.
    Float2 zoomTarget;
};

// One arrow, rectangle or text box (96 bytes, array stride 96).
struct AnnotationData {
    // The first three scalars and a reserved word make up 16 bytes, as do the groups around
    // strokeWidth and fillCornerRadius, so both colours land on multiples of 16.
    std::int32_t shapeType = 0; // 0 arrow, 1 rectangle, 2 text box
    std::int32_t selected = 0;
    float opacity = 0;
    std::uint32_t reserved0 = 0;
    Float2 p0;
    Float2 p1;
    Float4 color;
    float strokeWidth = 0;
    std::int32_t fillType = 0; // 0 none, 1 colour, 2 blur
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
    Float4 fillColor;
    float fillCornerRadius = 0;
    // These three words fill bytes 84 to 95 and complete the last group of 16, so the next record
    // in the array starts at 96.
    std::uint32_t reserved3 = 0;
    std::uint32_t reserved4 = 0;
    std::uint32_t reserved5 = 0;
};

// The shader's array has the same length, so a new value must be set there too, and the size check
// on AnnotationBlock has to follow.
inline constexpr int kMaxAnnotations = 32;

// The annotation block as the shader declares it: always 32 records; the
// unused tail is zero.
struct AnnotationBlock {
    // Each record's default member values are zero, so a newly created block already has the zero
    // tail and only the records in use need to be written. Record i starts at byte i * 96.
    AnnotationData annotations[kMaxAnnotations];
};

// These checks stop the build when a layout changes. Size and alignment come first because the
// offsets below depend on them.
static_assert(sizeof(Float2) == 8 && alignof(Float2) == 8);
static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16);
// A new four-byte member can take the place of a reserved word without moving anything else.
// Appending even one float instead would grow the record to 448 bytes, since its size is rounded
// up to a multiple of 16, and this check would fail.
static_assert(sizeof(CompositorUniforms) == 432);
static_assert(sizeof(AnnotationData) == 96 && alignof(AnnotationData) == 16);
// 32 records of 96 bytes.
static_assert(sizeof(AnnotationBlock) == 3072);

// The field's name becomes the assertion's message, so a failed build says which member moved.
// offsetof is only dependable on standard-layout types, so the records should stay plain structs
// without virtual functions.
#define NORVELLA_CHECK_OFFSET(type, field, offset) static_assert(offsetof(type, field) == (offset), #field)
// Reserved words have no check of their own; the checked member after each one shows that the gap
// has the right size.
NORVELLA_CHECK_OFFSET(CompositorUniforms, outputSize, 0);
NORVELLA_CHECK_OFFSET(CompositorUniforms, screenSize, 8);
NORVELLA_CHECK_OFFSET(CompositorUniforms, screenRect, 16);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cropRect, 32);
NORVELLA_CHECK_OFFSET(CompositorUniforms, screenCornerRadius, 48);
NORVELLA_CHECK_OFFSET(CompositorUniforms, backgroundType, 52);
NORVELLA_CHECK_OFFSET(CompositorUniforms, gradientAngle, 56);
NORVELLA_CHECK_OFFSET(CompositorUniforms, solidColor, 64);
NORVELLA_CHECK_OFFSET(CompositorUniforms, gradientStart, 80);
NORVELLA_CHECK_OFFSET(CompositorUniforms, gradientEnd, 96);
NORVELLA_CHECK_OFFSET(CompositorUniforms, backgroundUVScale, 112);
NORVELLA_CHECK_OFFSET(CompositorUniforms, backgroundUVOffset, 120);
NORVELLA_CHECK_OFFSET(CompositorUniforms, zoomEnabled, 128);
NORVELLA_CHECK_OFFSET(CompositorUniforms, zoomScale, 132);
NORVELLA_CHECK_OFFSET(CompositorUniforms, zoomCenter, 136);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickActive, 144);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickStyle, 148);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickInnerRadius, 152);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickOuterRadius, 156);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickProgress, 160);
NORVELLA_CHECK_OFFSET(CompositorUniforms, clickPosition, 168);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cursorEnabled, 176);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cursorPosition, 184);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cursorSize, 192);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cursorHotspot, 200);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraEnabled, 208);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraCornerRadius, 212);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraMaskShape, 216);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraFillType, 220);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraRect, 224);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraInnerRect, 240);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraSolidColor, 256);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraGradientStart, 272);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraGradientEnd, 288);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraGradientAngle, 304);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraFaceCenter, 312);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraBackgroundActive, 320);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraBackgroundTransparent, 324);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraBackgroundBlur, 328);
NORVELLA_CHECK_OFFSET(CompositorUniforms, annotationCount, 332);
NORVELLA_CHECK_OFFSET(CompositorUniforms, hasTextAnnotations, 336);
NORVELLA_CHECK_OFFSET(CompositorUniforms, hasBlurAnnotations, 340);
NORVELLA_CHECK_OFFSET(CompositorUniforms, screenShadowRadius, 344);
NORVELLA_CHECK_OFFSET(CompositorUniforms, screenShadowOpacity, 348);
NORVELLA_CHECK_OFFSET(CompositorUniforms, cameraShadow, 352);
NORVELLA_CHECK_OFFSET(CompositorUniforms, hasSubtitle, 360);
NORVELLA_CHECK_OFFSET(CompositorUniforms, subtitleRect, 368);
NORVELLA_CHECK_OFFSET(CompositorUniforms, hasKeystrokes, 384);
NORVELLA_CHECK_OFFSET(CompositorUniforms, keystrokeRect, 400);
NORVELLA_CHECK_OFFSET(CompositorUniforms, showZoomTarget, 416);
NORVELLA_CHECK_OFFSET(CompositorUniforms, zoomTarget, 424);

// Offsets count from the start of one record, not from the start of the block.
NORVELLA_CHECK_OFFSET(AnnotationData, shapeType, 0);
NORVELLA_CHECK_OFFSET(AnnotationData, selected, 4);
NORVELLA_CHECK_OFFSET(AnnotationData, opacity, 8);
NORVELLA_CHECK_OFFSET(AnnotationData, p0, 16);
NORVELLA_CHECK_OFFSET(AnnotationData, p1, 24);
NORVELLA_CHECK_OFFSET(AnnotationData, color, 32);
NORVELLA_CHECK_OFFSET(AnnotationData, strokeWidth, 48);
NORVELLA_CHECK_OFFSET(AnnotationData, fillType, 52);
NORVELLA_CHECK_OFFSET(AnnotationData, fillColor, 64);
NORVELLA_CHECK_OFFSET(AnnotationData, fillCornerRadius, 80);
#undef NORVELLA_CHECK_OFFSET

// Uniform block names and the buffer slots the compositor binds them to.
inline constexpr std::string_view kCompositorUniformsBlock = "CompositorUniforms";
// Block names are matched as text, so renaming the block in the shader means changing this string
// as well.
inline constexpr std::string_view kAnnotationBlock = "AnnotationBlock";
inline constexpr int kCompositorUniformsSlot = 0;
// Differs from the uniforms' slot so that both blocks can be bound at once.
inline constexpr int kAnnotationSlot = 1;

// Texture slots of "compositor_fragment"; each is bound only when present.
enum CompositorTexture : int {
    // The value is both the texture slot and the bit number in boundTextureMask: subtitleTexture
    // is 8, so its bit is 1 << 8, or 256. Renumbering a slot therefore changes the mask's meaning
    // as well as the binding.
    screenTexture = 0,
    cameraTexture = 1,
    maskTexture = 2,
    cursorTexture = 3,
    backgroundTexture = 4,
    blurredCameraTexture = 5,
    textAnnotationTexture = 6,
    blurredScreenTexture = 7,
    subtitleTexture = 8,
    // A new slot needs its sampler name at the same index in the array below, whose length must
    // grow too. If the length is raised but the name forgotten, the code still compiles, with an
    // empty name in the last place.
    keystrokeTexture = 9,
};
// The sampler names in the shader, indexed by slot.
inline constexpr std::array<std::string_view, 10> kCompositorSamplerNames = {
    "screenTexture",
    "cameraTexture",
    "maskTexture",
    "cursorTexture",
    "backgroundTexture",
    "blurredCameraTexture",
    "textAnnotationTexture",
    "blurredScreenTexture",
    "subtitleTexture",
    "keystrokeTexture",
};

// Every member of both blocks with its C++ offset, under the name a GL driver
// reports it by ("Block.member"). Reserved words are separate scalars: a std140
// array of scalars would have a 16-byte stride.
struct FieldOffset {
    // Views string literals, which live as long as the program, so entries can be copied freely.
    std::string_view name;
    // In bytes. OpenGL reports offsets as signed integers, so convert one side before comparing.
    std::size_t offset;
};

// Adjacent string literals are joined, so the arguments CompositorUniforms and zoomScale give the
// name "CompositorUniforms.zoomScale" with offset 132. Building both from the same arguments keeps
// name and offset from drifting apart.
#define NORVELLA_FIELD(type, field)                                                                                    \
    FieldOffset                                                                                                        \
    {                                                                                                                  \
#type "." #field, offsetof(type, field)                                                                        \
    }
// The array's length is deduced from the list, so no count needs updating when an entry is added.
// A forgotten entry is not a compile error, though: every new member must be added here by hand.
// Unlike the checks above, the list includes the reserved words.
inline constexpr std::array kCompositorUniformsFields = {
    NORVELLA_FIELD(CompositorUniforms, outputSize),
    NORVELLA_FIELD(CompositorUniforms, screenSize),
    NORVELLA_FIELD(CompositorUniforms, screenRect),
    NORVELLA_FIELD(CompositorUniforms, cropRect),
    NORVELLA_FIELD(CompositorUniforms, screenCornerRadius),
    NORVELLA_FIELD(CompositorUniforms, backgroundType),
    NORVELLA_FIELD(CompositorUniforms, gradientAngle),
    NORVELLA_FIELD(CompositorUniforms, reserved0),
    NORVELLA_FIELD(CompositorUniforms, solidColor),
    NORVELLA_FIELD(CompositorUniforms, gradientStart),
    NORVELLA_FIELD(CompositorUniforms, gradientEnd),
    NORVELLA_FIELD(CompositorUniforms, backgroundUVScale),
    NORVELLA_FIELD(CompositorUniforms, backgroundUVOffset),
    NORVELLA_FIELD(CompositorUniforms, zoomEnabled),
    NORVELLA_FIELD(CompositorUniforms, zoomScale),
    NORVELLA_FIELD(CompositorUniforms, zoomCenter),
    NORVELLA_FIELD(CompositorUniforms, clickActive),
    NORVELLA_FIELD(CompositorUniforms, clickStyle),
    NORVELLA_FIELD(CompositorUniforms, clickInnerRadius),
    NORVELLA_FIELD(CompositorUniforms, clickOuterRadius),
    NORVELLA_FIELD(CompositorUniforms, clickProgress),
    NORVELLA_FIELD(CompositorUniforms, reserved1),
    NORVELLA_FIELD(CompositorUniforms, clickPosition),
    NORVELLA_FIELD(CompositorUniforms, cursorEnabled),
    NORVELLA_FIELD(CompositorUniforms, reserved2),
    NORVELLA_FIELD(CompositorUniforms, cursorPosition),
    NORVELLA_FIELD(CompositorUniforms, cursorSize),
    NORVELLA_FIELD(CompositorUniforms, cursorHotspot),
    NORVELLA_FIELD(CompositorUniforms, cameraEnabled),
    NORVELLA_FIELD(CompositorUniforms, cameraCornerRadius),
    NORVELLA_FIELD(CompositorUniforms, cameraMaskShape),
    NORVELLA_FIELD(CompositorUniforms, cameraFillType),
    NORVELLA_FIELD(CompositorUniforms, cameraRect),
    NORVELLA_FIELD(CompositorUniforms, cameraInnerRect),
    NORVELLA_FIELD(CompositorUniforms, cameraSolidColor),
    NORVELLA_FIELD(CompositorUniforms, cameraGradientStart),
    NORVELLA_FIELD(CompositorUniforms, cameraGradientEnd),
    NORVELLA_FIELD(CompositorUniforms, cameraGradientAngle),
    NORVELLA_FIELD(CompositorUniforms, reserved3),
    NORVELLA_FIELD(CompositorUniforms, cameraFaceCenter),
    NORVELLA_FIELD(CompositorUniforms, cameraBackgroundActive),
    NORVELLA_FIELD(CompositorUniforms, cameraBackgroundTransparent),
    NORVELLA_FIELD(CompositorUniforms, cameraBackgroundBlur),
    NORVELLA_FIELD(CompositorUniforms, annotationCount),
    NORVELLA_FIELD(CompositorUniforms, hasTextAnnotations),
    NORVELLA_FIELD(CompositorUniforms, hasBlurAnnotations),
    NORVELLA_FIELD(CompositorUniforms, screenShadowRadius),
    NORVELLA_FIELD(CompositorUniforms, screenShadowOpacity),
    NORVELLA_FIELD(CompositorUniforms, cameraShadow),
    NORVELLA_FIELD(CompositorUniforms, hasSubtitle),
    NORVELLA_FIELD(CompositorUniforms, reserved4),
    NORVELLA_FIELD(CompositorUniforms, subtitleRect),
    NORVELLA_FIELD(CompositorUniforms, hasKeystrokes),
    NORVELLA_FIELD(CompositorUniforms, reserved5),
    NORVELLA_FIELD(CompositorUniforms, reserved6),
    NORVELLA_FIELD(CompositorUniforms, reserved7),
    NORVELLA_FIELD(CompositorUniforms, keystrokeRect),
    NORVELLA_FIELD(CompositorUniforms, showZoomTarget),
    NORVELLA_FIELD(CompositorUniforms, reserved8),
    NORVELLA_FIELD(CompositorUniforms, zoomTarget),
};
#undef NORVELLA_FIELD

// Members of one AnnotationData record, relative to the record's start.
#define NORVELLA_FIELD(field)                                                                                          \
    FieldOffset                                                                                                        \
    {                                                                                                                  \
#field, offsetof(AnnotationData, field)                                                                        \
    }
// The macro is redefined with one parameter because these names carry no block prefix. To place a
// member within the whole block, add the record's start: strokeWidth of record 2 is at 2 * 96 + 48
// = 240.
inline constexpr std::array kAnnotationDataFields = {
    NORVELLA_FIELD(shapeType),
    NORVELLA_FIELD(selected),
    NORVELLA_FIELD(opacity),
    NORVELLA_FIELD(reserved0),
    NORVELLA_FIELD(p0),
    NORVELLA_FIELD(p1),
    NORVELLA_FIELD(color),
    NORVELLA_FIELD(strokeWidth),
    NORVELLA_FIELD(fillType),
    NORVELLA_FIELD(reserved1),
    NORVELLA_FIELD(reserved2),
    NORVELLA_FIELD(fillColor),
    NORVELLA_FIELD(fillCornerRadius),
    NORVELLA_FIELD(reserved3),
    NORVELLA_FIELD(reserved4),
    NORVELLA_FIELD(reserved5),
};
#undef NORVELLA_FIELD

} // namespace Shaders
