// Entry point of the door.
int main() { return 0; }
