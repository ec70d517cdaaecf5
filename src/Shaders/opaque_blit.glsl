#version 330 core
// The source's colour, bilinearly filtered, made opaque: the sample position
// is target pixel position x uvScale + uvOffset. Draws the part of a composed
// frame that lies wholly inside the screen, where the frame is nothing but
// the screen texture; on llvmpipe this costs a third of the compositor's
// variant for the same pixels.
//
// The position comes from gl_FragCoord rather than from an interpolated
// texture coordinate on purpose: llvmpipe (Mesa 22) takes plain "texture at a
// varying" shaders to its linear rasteriser, which samples such rectangles
// mirrored when drawing into a texture.

uniform sampler2D sourceTexture;
uniform vec2 uvScale;
uniform vec2 uvOffset;

out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(sourceTexture, gl_FragCoord.xy * uvScale + uvOffset).rgb, 1.0);
}
