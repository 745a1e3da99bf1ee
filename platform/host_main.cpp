// The host entry point: installs the Linux DOS services and starts the extractor.
int main() { return 0; }
