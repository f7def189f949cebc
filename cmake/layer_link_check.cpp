// The program of a layer's link check (CMakeLists.txt): it calls nothing; the layer's objects
// are linked in whole, so every symbol they need must come from the layers they use.
int main() { return 0; }
