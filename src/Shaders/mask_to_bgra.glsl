#version 330 core
// A one-channel person mask (R8, any size) to an opaque BGRA frame of the
// target's size: B = G = R = the mask value, A = 1. The mask is sampled by
// nearest neighbour with integer division, exactly as the CPU path does:
// source column x * maskWidth / width, source row y * maskHeight / height.

uniform sampler2D maskTexture;
uniform ivec2 destinationSize;

out vec4 fragColor;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 maskSize = textureSize(maskTexture, 0);
    ivec2 source = (pixel * maskSize) / max(destinationSize, ivec2(1));
    float value = texelFetch(maskTexture, min(source, maskSize - 1), 0).r;
    fragColor = vec4(value, value, value, 1.0);
}
