#version 330 core
// Per-pixel cross-fade of two images of the same size (premultiplied BGRA):
// fromTexture at factor 0, toTexture at factor 1. Drawn over a target of the
// same size, one fragment per output pixel.

uniform sampler2D fromTexture;
uniform sampler2D toTexture;
uniform float factor;

out vec4 fragColor;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 from = texelFetch(fromTexture, pixel, 0);
    vec4 to = texelFetch(toTexture, pixel, 0);
    fragColor = mix(from, to, clamp(factor, 0.0, 1.0));
}
