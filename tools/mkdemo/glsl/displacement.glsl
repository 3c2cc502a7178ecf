#vertexprogram
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_Position = ftransform();
}
#fragmentprogram
// Moves every texel by the map's red and green (0.5 is still), in texels
// scaled by "DisplacementScale", and tints by "Color".
uniform sampler2D Texture;
uniform sampler2D DisplacementMap;
uniform vec2 TexelSize;
uniform vec2 DisplacementScale;
uniform vec4 Color;

void main()
{
	vec2 uv = gl_TexCoord[0].xy;
	vec2 offset = (texture2D(DisplacementMap, uv).rg - 0.5) * DisplacementScale * TexelSize;
	gl_FragColor = texture2D(Texture, uv + offset) * Color;
}
