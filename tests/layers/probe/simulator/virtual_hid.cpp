namespace sim {
int Answer() { return 42; }
}  // namespace sim
