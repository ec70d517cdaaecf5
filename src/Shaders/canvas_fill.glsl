#version 330 core
// The canvas background where nothing else of a composed frame reaches: a
// linear blend from startColour to endColour along ramp (position =
// clamp(target pixel position . ramp.xy + ramp.z, 0, 1)); a solid colour is
// a blend of one colour. The compositor's gradient is affine in the pixel
// position, zoom included, so the renderer folds its angle, the frame size
// and the zoom into ramp once per frame instead of per pixel.

uniform vec4 startColour;
uniform vec4 endColour;
uniform vec3 ramp;

out vec4 fragColor;

void main()
{
    float t = clamp(dot(gl_FragCoord.xy, ramp.xy) + ramp.z, 0.0, 1.0);
    fragColor = vec4(mix(startColour.rgb, endColour.rgb, t), 1.0);
}
