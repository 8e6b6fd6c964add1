// Calls nothing of the legacy platform: its exports must be there all the same.
int main() { return 0; }
