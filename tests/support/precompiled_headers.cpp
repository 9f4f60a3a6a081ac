// Holds the precompiled GoogleTest and gmock headers that every test executable reuses; it has no test
// of its own.
