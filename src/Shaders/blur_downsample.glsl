#version 330 core
// First pass of the Gaussian blur: shrinks the source by a whole factor (a
// power of two from 2 up) with a box average over factor x factor texels. Each
// bilinear sample sits on a texel corner and averages four texels, so
// (factor / 2)^2 samples cover the box. The result has `padding` extra
// texels on every side, filled from the sampler's edge mode (clamped, or
// transparent), so that scaling back up interpolates across the image's edges
// instead of holding the last texel.

uniform sampler2D sourceTexture;
uniform int factor;
uniform int padding;

out vec4 fragColor;

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(sourceTexture, 0));
    vec2 origin = (floor(gl_FragCoord.xy) - float(padding)) * float(factor);
    int taps = max(factor / 2, 1);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < taps; ++j) {
        for (int i = 0; i < taps; ++i) {
            vec2 position = origin + vec2(2 * i + 1, 2 * j + 1);
            sum += texture(sourceTexture, position * texel);
        }
    }
    fragColor = sum / float(taps * taps);
}
