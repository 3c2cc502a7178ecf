#vertexprogram
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_Position = ftransform();
}
#fragmentprogram
// The blur of "blur.glsl" along "scale", then brightened by "factor" and
// tinted by "color".
uniform sampler2D Texture0;
uniform vec2 scale;
uniform float factor;
uniform vec3 color;

void main()
{
	vec2 uv = gl_TexCoord[0].xy;
	vec4 sum = texture2D(Texture0, uv) * 0.375;
	sum += (texture2D(Texture0, uv - scale) + texture2D(Texture0, uv + scale)) * 0.25;
	sum += (texture2D(Texture0, uv - 2.0 * scale) + texture2D(Texture0, uv + 2.0 * scale)) * 0.0625;
	gl_FragColor = vec4(sum.rgb * factor + color, sum.a);
}
