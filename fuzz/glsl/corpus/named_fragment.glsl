#vertexprogram
void main() { gl_Position = ftransform(); }
#fragmentprogram( base)