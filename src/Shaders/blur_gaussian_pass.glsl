#version 330 core
// One direction of the separable Gaussian blur. Tap 0 is the centre; every
// further tap is sampled on both sides at +/- offset texels along `direction`
// (one texel step in texture coordinates). Offsets between texel centres let
// one bilinear sample stand for two weights of the discrete kernel.

uniform sampler2D sourceTexture;
uniform vec2 direction;
uniform int tapCount;
uniform float offsets[32];
uniform float weights[32];

out vec4 fragColor;

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(sourceTexture, 0));
    vec4 sum = texture(sourceTexture, uv) * weights[0];
    for (int i = 1; i < tapCount; ++i) {
        vec2 shift = direction * offsets[i];
        sum += (texture(sourceTexture, uv + shift) + texture(sourceTexture, uv - shift)) * weights[i];
    }
    fragColor = sum;
}
