#version 330 core
// Copies (and resizes) a texture into the target: the sample position is
// (target pixel position + uvOffset) x uvScale, bilinearly filtered. The
// blur's last pass uses it to scale its shrunken, padded result back up.
//
// With BLIT_OPAQUE 1 the colour is made opaque: the compositor draws the part
// of a frame that lies wholly inside the screen this way, where the frame is
// nothing but the screen texture (on llvmpipe a third of the cost of the
// compositor's own function for those pixels). The position comes from
// gl_FragCoord rather than from an interpolated texture coordinate on
// purpose: llvmpipe (Mesa 22) takes plain "texture at a varying" shaders to
// its linear rasteriser, which samples such rectangles mirrored when drawing
// into a texture.

#ifndef BLIT_OPAQUE
#define BLIT_OPAQUE 0
#endif

uniform sampler2D sourceTexture;
uniform vec2 uvScale;
uniform vec2 uvOffset;

out vec4 fragColor;

void main()
{
    fragColor = texture(sourceTexture, (gl_FragCoord.xy + uvOffset) * uvScale);
#if BLIT_OPAQUE
    fragColor.a = 1.0;
#endif
}
