#version 330 core
// Resamples a BGRA frame to the target's size by averaging the source area
// each target pixel covers: up to 8 x 8 evenly spread samples per pixel, which
// is an exact box average whenever the scale is a whole number up to 8.

uniform sampler2D sourceTexture;
uniform vec2 destinationSize;

out vec4 fragColor;

void main()
{
    vec2 sourceSize = vec2(textureSize(sourceTexture, 0));
    vec2 scale = sourceSize / destinationSize;
    vec2 start = floor(gl_FragCoord.xy) * scale;
    ivec2 count = ivec2(clamp(ceil(scale - 0.001), vec2(1.0), vec2(8.0)));
    vec2 step = scale / vec2(count);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < count.y; ++j) {
        for (int i = 0; i < count.x; ++i) {
            vec2 position = start + (vec2(i, j) + 0.5) * step;
            sum += texture(sourceTexture, position / sourceSize);
        }
    }
    fragColor = sum / float(count.x * count.y);
}
