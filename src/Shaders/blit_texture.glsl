#version 330 core
// Copies (and resizes) a texture into the target: the sample position is
// (target pixel position + uvOffset) x uvScale, bilinearly filtered. The
// blur's last pass uses it to scale its shrunken, padded result back up.

uniform sampler2D sourceTexture;
uniform vec2 uvScale;
uniform vec2 uvOffset;

out vec4 fragColor;

void main()
{
    fragColor = texture(sourceTexture, (gl_FragCoord.xy + uvOffset) * uvScale);
}
