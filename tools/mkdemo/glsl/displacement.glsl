#vertexprogram
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_Position = ftransform();
}
#fragmentprogram
// Moves every texel by the map's red and green (0.5 is still), in texels
// ("TexelSize": one over the picture's width and height) scaled by
// "DisplacementScale", and tints by "Color". The coordinates stop at the
// outermost texels' centres: the picture fills the screen, and past them its
// repeating coordinates would blend in the opposite edge.
uniform sampler2D Texture;
uniform sampler2D DisplacementMap;
uniform vec2 TexelSize;
uniform vec2 DisplacementScale;
uniform vec4 Color;

void main()
{
	vec2 uv = gl_TexCoord[0].xy;
	vec2 offset = (texture2D(DisplacementMap, uv).rg - 0.5) * DisplacementScale * TexelSize;
	vec2 edge = 0.5 * TexelSize;
	gl_FragColor = texture2D(Texture, clamp(uv + offset, edge, 1.0 - edge)) * Color;
}
