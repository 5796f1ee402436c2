int DeviceLink();

int main() { return DeviceLink() == 1 ? 0 : 1; }
