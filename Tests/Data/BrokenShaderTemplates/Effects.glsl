// GLSL has no strings: a quote would end the program text early.
void main() { gl_FragColor = vec4("1"); }
