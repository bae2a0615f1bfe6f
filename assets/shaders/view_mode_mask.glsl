// Mask phase: every drawn pixel writes 1.
void main() { o_color = vec4(1.0); }
