#vertexprogram
// Through the texture matrix: a pbuffer's picture, bound flipped, comes out
// upright.
void main()
{
	gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
	gl_Position = ftransform();
}
#fragmentprogram
// The picture scaled by "Color" (its exposure), then c / (c + 1) per channel.
uniform sampler2D Texture;
uniform vec4 Color;

void main()
{
	vec4 c = texture2D(Texture, gl_TexCoord[0].xy) * Color;
	gl_FragColor = vec4(c.rgb / (c.rgb + 1.0), c.a);
}
