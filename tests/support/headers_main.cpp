// The program that carries the test programs' precompiled headers: it runs
// nothing.
int main() { return 0; }
