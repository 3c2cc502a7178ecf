#vertexprogram
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_Position = ftransform();
}
#fragmentprogram
// A 5-tap binomial blur along one axis: "scale" is one texel along it,
// "factor" widens the taps.
uniform sampler2D Texture0;
uniform vec2 scale;
uniform float factor;

void main()
{
	vec2 uv = gl_TexCoord[0].xy;
	vec2 tap = scale * factor;
	vec4 sum = texture2D(Texture0, uv) * 0.375;
	sum += (texture2D(Texture0, uv - tap) + texture2D(Texture0, uv + tap)) * 0.25;
	sum += (texture2D(Texture0, uv - 2.0 * tap) + texture2D(Texture0, uv + 2.0 * tap)) * 0.0625;
	gl_FragColor = sum;
}
