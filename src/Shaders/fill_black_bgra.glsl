#version 330 core
// An opaque black frame: B = G = R = 0, A = 1 in every pixel (the mask frame
// that stands for "no usable mask").

out vec4 fragColor;

void main()
{
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
