// STUB: replaced by the demo work.
int main() { return 0; }
