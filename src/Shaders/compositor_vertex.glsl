#version 330 core
// The whole render target as two triangles (6 vertices, triangle list), made
// from the vertex index alone: no vertex buffer is bound. Row 0 of the target
// is the first row in memory, which every texture of the renderer treats as
// the top of the image, so gl_FragCoord.xy in the fragment functions is a
// pixel position with a top-left origin. texCoord runs 0...1 over the target.

out vec2 texCoord;

void main()
{
    const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                    vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
    vec2 corner = corners[gl_VertexID % 6];
    texCoord = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
